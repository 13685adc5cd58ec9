#pragma once

#include "device/DiscoveredDevice.h"
#include "device/DiscoveryStateView.h"

#include <optional>
#include <stop_token>
#include <string>

namespace tandrel::device {

// What the sessions layer needs of discovery: the state, and a device's fresh addresses.
class DeviceDirectory {
public:
    virtual ~DeviceDirectory() = default;

    virtual DiscoveryStateView state() = 0;
    // The device with this service id, freshly resolved, or none when it is not (or no longer)
    // discovered. Blocks while it resolves; throws CancelledError when stopped.
    virtual std::optional<DiscoveredDevice> resolve(const std::string& serviceId, std::stop_token stop = {}) = 0;

protected:
    DeviceDirectory() = default;
};

} // namespace tandrel::device
