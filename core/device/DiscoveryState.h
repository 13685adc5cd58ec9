#pragma once

#include "device/DiscoveredDevice.h"
#include "device/DiscoveryStatus.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tandrel::device {

// The snapshot that the discovery service publishes: its status, the devices it sees (listed
// only while SEARCHING) and, exactly when FAILED, why.
class DiscoveryState {
public:
    // Refuses, in this order: two devices with one service id ("duplicate discovery service id"),
    // a failure present without FAILED or absent with it ("discovery failure does not match
    // status"), a blank failure ("discovery failure is empty").
    explicit DiscoveryState(DiscoveryStatus status, std::vector<DiscoveredDevice> devices = {},
                            std::optional<std::string> failure = std::nullopt);

    DiscoveryStatus status() const noexcept { return status_; }
    const std::vector<DiscoveredDevice>& devices() const noexcept { return devices_; }
    const std::optional<std::string>& failure() const noexcept { return failure_; }

    DiscoveryState withStatus(DiscoveryStatus status) const { return DiscoveryState(status, devices_, failure_); }
    DiscoveryState withDevices(std::vector<DiscoveredDevice> devices) const {
        return DiscoveryState(status_, std::move(devices), failure_);
    }
    DiscoveryState withFailure(std::optional<std::string> failure) const {
        return DiscoveryState(status_, devices_, std::move(failure));
    }

    bool operator==(const DiscoveryState& other) const = default;
    std::string toString() const;

private:
    DiscoveryStatus status_;
    std::vector<DiscoveredDevice> devices_;
    std::optional<std::string> failure_;
};

std::ostream& operator<<(std::ostream& out, const DiscoveryState& state);

} // namespace tandrel::device
