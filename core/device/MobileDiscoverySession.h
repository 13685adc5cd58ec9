#pragma once

#include "device/DiscoveryRecord.h"

#include <optional>
#include <stop_token>
#include <string>

namespace tandrel::device {

// One platform DNS-SD session: publication (when given an advertisement), browsing and
// resolution. Opened by the discovery service's factory and driven only by it, with the
// dispatcher held.
class MobileDiscoverySession {
public:
    virtual ~MobileDiscoverySession() = default;

    // Ends publication and browsing; every resolution still waiting gives none. Idempotent.
    virtual void close() = 0;
    // Resolves the instance afresh; none when it cannot. Releases the dispatcher while it waits
    // and holds it again on return; throws CancelledError when stopped.
    virtual std::optional<DiscoveryRecord> resolve(const std::string& key, std::stop_token stop) = 0;

protected:
    MobileDiscoverySession() = default;
};

} // namespace tandrel::device
