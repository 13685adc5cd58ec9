#pragma once

#include "device/DeviceAdvertisement.h"
#include "device/DeviceEndpoint.h"

#include <ostream>
#include <string>
#include <vector>

namespace tandrel::device {

// An ordered set of endpoints: the order to try them in, each endpoint once.
using EndpointList = std::vector<DeviceEndpoint>;

// Adds `endpoint` to `endpoints` unless it is there already, where it keeps its first place.
void addEndpoint(EndpointList& endpoints, const DeviceEndpoint& endpoint);

// One advertised service instance as a platform session reports it. The key is the session's
// own name for the instance; the endpoints may be empty. No checks.
class DiscoveryRecord {
public:
    DiscoveryRecord(std::string key, DeviceAdvertisement advertisement, const EndpointList& endpoints);

    const std::string& key() const noexcept { return key_; }
    const DeviceAdvertisement& advertisement() const noexcept { return advertisement_; }
    const EndpointList& endpoints() const noexcept { return endpoints_; }

    bool operator==(const DiscoveryRecord& other) const = default;
    std::string toString() const;

private:
    std::string key_;
    DeviceAdvertisement advertisement_;
    EndpointList endpoints_;
};

std::ostream& operator<<(std::ostream& out, const DiscoveryRecord& record);

// "[a, b]": the text form of an endpoint list.
std::string endpointsText(const EndpointList& endpoints);

} // namespace tandrel::device
