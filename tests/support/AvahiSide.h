#pragma once

#include "LineChannel.h"
#include "platform/dnssd/AvahiDnsSd.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Helpers for processes that run inside a namespace of NetnsAvahi.
namespace tandrel::testing {

// Waits (at most `timeoutMs`) until the namespace's Avahi daemon answers on its bus.
inline bool waitForAvahi(platform::AvahiDnsSd& dnssd, int timeoutMs = 15'000) {
    for (int waited = 0; waited <= timeoutMs; waited += 100) {
        {
            std::lock_guard guard(dnssd.dispatcher());
            if (dnssd.makeBrowser("_probe._tcp", "local.") != nullptr) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The platform over the namespace's daemon once it answers; none, after telling the test, when
// it does not.
inline std::shared_ptr<platform::AvahiDnsSd> connectedDnsSd(LineChannel& parent) {
    auto dnssd = std::make_shared<platform::AvahiDnsSd>();
    if (!waitForAvahi(*dnssd)) {
        parent.send("error no daemon");
        return nullptr;
    }
    return dnssd;
}

// Sends lines to the test from any thread: callbacks arrive on the event loop's thread.
class LockedSender {
public:
    explicit LockedSender(LineChannel& channel) : channel_(channel) {}
    void operator()(const std::string& line) {
        std::lock_guard guard(mutex_);
        channel_.send(line);
    }

private:
    LineChannel& channel_;
    std::mutex mutex_;
};

} // namespace tandrel::testing
