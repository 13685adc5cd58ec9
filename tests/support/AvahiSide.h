#pragma once

#include "platform/dnssd/AvahiDnsSd.h"

#include <chrono>
#include <mutex>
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

} // namespace tandrel::testing
