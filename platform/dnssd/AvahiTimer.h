#pragma once

#include <cstdint>
#include <functional>

struct AvahiPoll;
struct AvahiTimeout;

// A one-shot timer on the Avahi event loop: fires once on the loop thread, with the dispatcher
// held, unless cancelled first. Made, started, cancelled and destroyed with the dispatcher held.
namespace tandrel::platform {

class AvahiTimer {
public:
    AvahiTimer(const AvahiPoll* poll, std::function<void()> onFire);
    ~AvahiTimer();

    AvahiTimer(const AvahiTimer&) = delete;
    AvahiTimer& operator=(const AvahiTimer&) = delete;

    // Fires after `ms` (0: at the loop's next turn); a timer already started is restarted.
    void startAfter(std::int64_t ms);
    void cancel();

private:
    const AvahiPoll* poll_;
    std::function<void()> onFire_;
    AvahiTimeout* timeout_ = nullptr;
};

} // namespace tandrel::platform
