#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct AvahiClient;
struct AvahiPoll;

// One connection to the Avahi daemon, shared by the objects made over it: they hold it, so it
// is freed only after the last of them. It tells its listeners of the daemon's state changes
// (host name settled, host name being re-established, connection lost). Used with the event
// loop's dispatcher held.
namespace tandrel::platform {

class AvahiConnectionListener {
public:
    // The daemon's host name is settled: services may be registered.
    virtual void daemonRunning() = 0;
    // The daemon re-establishes its host name: registered services must be withdrawn until
    // daemonRunning() comes again.
    virtual void daemonRegistering() = 0;
    // The connection is lost for good; `code` is the daemon's error code.
    virtual void connectionFailed(std::int32_t code) = 0;

protected:
    ~AvahiConnectionListener() = default;
};

class AvahiConnection : public std::enable_shared_from_this<AvahiConnection> {
public:
    // None when the daemon cannot be reached.
    static std::shared_ptr<AvahiConnection> open(const AvahiPoll* poll);
    ~AvahiConnection();

    AvahiConnection(const AvahiConnection&) = delete;
    AvahiConnection& operator=(const AvahiConnection&) = delete;

    AvahiClient* client() const noexcept { return client_; }
    bool failed() const noexcept { return failed_; }
    bool running() const noexcept;
    std::int32_t lastError() const noexcept;

    void addListener(AvahiConnectionListener* listener);
    void removeListener(AvahiConnectionListener* listener);

private:
    AvahiConnection() = default;
    void notify(int state, AvahiClient* client);

    AvahiClient* client_ = nullptr;
    bool failed_ = false;
    std::vector<AvahiConnectionListener*> listeners_;
};

} // namespace tandrel::platform

namespace tandrel::platform {

// A daemon error code as the DNS-SD layer reports it: the daemon's access-denied errors are the
// policy-denied error (Linux has no other permission), every other code stays the daemon's own.
std::int32_t dnsSdErrorCode(int avahiError) noexcept;

} // namespace tandrel::platform
