#pragma once

#include "device/DeviceAdvertisement.h"
#include "device/DeviceDirectory.h"

namespace tandrel::device {

// Discovery as the app drives it: publish an advertisement and browse, hiding the device's own.
class DiscoveryService : public DeviceDirectory {
public:
    virtual void start(const DeviceAdvertisement& advertisement) = 0;
    virtual void stop() = 0;
    // Replaces the published advertisement of a running discovery under the same identity hint.
    virtual void update(const DeviceAdvertisement& advertisement) = 0;
};

} // namespace tandrel::device
