/*
 * Checks a discovery snapshot while it is being built and gives its text form; the with... copies
 * pass through the same constructor and so the same checks.
 */
#include "device/DiscoveryState.h"

#include "runtime/Failure.h"
#include "runtime/Text.h"

#include <set>

namespace tandrel::device {

DiscoveryState::DiscoveryState(DiscoveryStatus status, std::vector<DiscoveredDevice> devices,
                               std::optional<std::string> failure)
    : status_(status), devices_(std::move(devices)), failure_(std::move(failure)) {
    std::set<std::string> ids;
    for (const auto& device : devices_) {
        // insert reports false in second when the id is already in the set.
        if (!ids.insert(device.serviceId()).second) {
            throw runtime::ArgumentError("duplicate discovery service id");
        }
    }
    // Inequality of the two booleans catches both mismatches. Since withStatus carries the old
    // failure along, it cannot move a state into or out of FAILED.
    if (failure_.has_value() != (status_ == DiscoveryStatus::FAILED)) {
        throw runtime::ArgumentError("discovery failure does not match status");
    }
    if (failure_ && runtime::isBlank(*failure_)) {
        throw runtime::ArgumentError("discovery failure is empty");
    }
}

std::string DiscoveryState::toString() const {
    std::string devices = "[";
    for (std::size_t index = 0; index < devices_.size(); ++index) {
        devices += (index == 0 ? "" : ", ") + devices_[index].toString();
    }
    return "DiscoveryState(status=" + std::string(name(status_)) + ", devices=" + devices +
           "], failure=" + failure_.value_or("null") + ")";
}

std::ostream& operator<<(std::ostream& out, const DiscoveryState& state) {
    return out << state.toString();
}

} // namespace tandrel::device
