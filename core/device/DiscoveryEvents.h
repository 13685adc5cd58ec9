#pragma once

#include "device/DiscoveryRecord.h"
#include "device/DiscoveryStatus.h"

#include <optional>
#include <string>

namespace tandrel::device {

// What a platform session reports to the discovery service, with the dispatcher held.
class DiscoveryEvents {
public:
    virtual ~DiscoveryEvents() = default;

    // An instance resolved, with its current advertisement and endpoints.
    virtual void found(const DiscoveryRecord& record) = 0;
    // The browser no longer sees the instance, or it resolved to nothing usable.
    virtual void lost(const std::string& key) = 0;
    // The session's condition changed; a failure text goes exactly with FAILED.
    virtual void status(DiscoveryStatus status, const std::optional<std::string>& failure = std::nullopt) = 0;

protected:
    DiscoveryEvents() = default;
};

} // namespace tandrel::device
