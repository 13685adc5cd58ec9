#pragma once

#include "device/DeviceAdvertisement.h"
#include "device/DiscoveryRecord.h"

#include <ostream>
#include <string>

namespace tandrel::device {

// One device as discovery shows it: its service id ("mdns:" and its identity hint), its
// advertisement and its endpoints in the order to try them.
class DiscoveredDevice {
public:
    // Refuses a blank service id: "discovery service id is empty".
    DiscoveredDevice(std::string serviceId, DeviceAdvertisement advertisement, const EndpointList& endpoints);

    const std::string& serviceId() const noexcept { return serviceId_; }
    const DeviceAdvertisement& advertisement() const noexcept { return advertisement_; }
    const EndpointList& endpoints() const noexcept { return endpoints_; }

    DiscoveredDevice withServiceId(std::string serviceId) const {
        return {std::move(serviceId), advertisement_, endpoints_};
    }
    DiscoveredDevice withAdvertisement(DeviceAdvertisement advertisement) const {
        return {serviceId_, std::move(advertisement), endpoints_};
    }
    DiscoveredDevice withEndpoints(const EndpointList& endpoints) const {
        return {serviceId_, advertisement_, endpoints};
    }

    bool operator==(const DiscoveredDevice& other) const = default;
    std::string toString() const;

private:
    std::string serviceId_;
    DeviceAdvertisement advertisement_;
    EndpointList endpoints_;
};

std::ostream& operator<<(std::ostream& out, const DiscoveredDevice& device);

} // namespace tandrel::device
