#pragma once

#include "device/DiscoveryDispatcher.h"

#include <atomic>
#include <mutex>
#include <thread>

struct AvahiPoll;
struct AvahiSimplePoll;
struct pollfd;

// The thread that runs Avahi's event loop, and the dispatcher of everything discovery does.
// The loop holds the dispatcher while it dispatches and lets go of it only inside poll(), so
// callers on other threads hold it while they call into Avahi, and callbacks run with it held.
namespace tandrel::platform {

class AvahiEventLoop final : public device::DiscoveryDispatcher {
public:
    AvahiEventLoop();
    ~AvahiEventLoop() override;

    AvahiEventLoop(const AvahiEventLoop&) = delete;
    AvahiEventLoop& operator=(const AvahiEventLoop&) = delete;

    const AvahiPoll* poll() const noexcept;

    void lock() override;
    void unlock() override;

private:
    static int pollWithoutLock(pollfd* fds, unsigned int count, int timeoutMs, void* self);
    void run();

    std::recursive_mutex mutex_;
    AvahiSimplePoll* simplePoll_;
    std::thread thread_;
};

} // namespace tandrel::platform
