/*
 * Builds the value a platform session reports for one service instance, dropping repeated
 * endpoints on the way in, and renders it and endpoint lists as text.
 */
#include "device/DiscoveryRecord.h"

#include <algorithm>

namespace tandrel::device {

void addEndpoint(EndpointList& endpoints, const DeviceEndpoint& endpoint) {
    if (std::find(endpoints.begin(), endpoints.end(), endpoint) == endpoints.end()) {
        endpoints.push_back(endpoint);
    }
}

DiscoveryRecord::DiscoveryRecord(std::string key, DeviceAdvertisement advertisement, const EndpointList& endpoints)
    : key_(std::move(key)), advertisement_(std::move(advertisement)) {
    // Going through addEndpoint keeps the first occurrence in its place: [a, b, a] is stored as
    // [a, b]. Equality therefore compares lists without repeats, and their order counts.
    for (const auto& endpoint : endpoints) {
        addEndpoint(endpoints_, endpoint);
    }
}

std::string DiscoveryRecord::toString() const {
    return "DiscoveryRecord(key=" + key_ + ", advertisement=" + advertisement_.toString() +
           ", endpoints=" + endpointsText(endpoints_) + ")";
}

std::ostream& operator<<(std::ostream& out, const DiscoveryRecord& record) {
    return out << record.toString();
}

std::string endpointsText(const EndpointList& endpoints) {
    std::string text = "[";
    for (std::size_t index = 0; index < endpoints.size(); ++index) {
        text += (index == 0 ? "" : ", ") + endpoints[index].toString();
    }
    return text + "]";
}

} // namespace tandrel::device
