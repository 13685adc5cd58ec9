/*
 * Joins a service id, an advertisement and a list of endpoints into one discovered device,
 * refusing a blank id.
 */
#include "device/DiscoveredDevice.h"

#include "runtime/Failure.h"
#include "runtime/Text.h"

namespace tandrel::device {

DiscoveredDevice::DiscoveredDevice(std::string serviceId, DeviceAdvertisement advertisement,
                                   const EndpointList& endpoints)
    : serviceId_(std::move(serviceId)), advertisement_(std::move(advertisement)) {
    if (runtime::isBlank(serviceId_)) {
        throw runtime::ArgumentError("discovery service id is empty");
    }
    for (const auto& endpoint : endpoints) {
        // Endpoints go in one at a time through addEndpoint, not as a plain list copy, so its
        // rules also apply again to the copies the with* calls make.
        addEndpoint(endpoints_, endpoint);
    }
}

std::string DiscoveredDevice::toString() const {
    return "DiscoveredDevice(serviceId=" + serviceId_ + ", advertisement=" + advertisement_.toString() +
           ", endpoints=" + endpointsText(endpoints_) + ")";
}

std::ostream& operator<<(std::ostream& out, const DiscoveredDevice& device) {
    return out << device.toString();
}

} // namespace tandrel::device
