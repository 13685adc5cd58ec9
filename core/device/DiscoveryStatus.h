#pragma once

#include <array>
#include <ostream>
#include <string_view>

namespace tandrel::device {

// The condition of discovery, in declaration order. Only SEARCHING lists devices; only FAILED
// carries a failure text.
enum class DiscoveryStatus {
    STOPPED,
    STARTING,
    SEARCHING,
    PERMISSION_DENIED,
    NETWORK_UNAVAILABLE,
    FAILED,
};

constexpr std::string_view name(DiscoveryStatus status) noexcept {
    constexpr std::array<std::string_view, 6> kNames{
        "STOPPED", "STARTING", "SEARCHING", "PERMISSION_DENIED", "NETWORK_UNAVAILABLE", "FAILED"};
    return kNames[static_cast<std::size_t>(status)];
}

inline std::ostream& operator<<(std::ostream& out, DiscoveryStatus status) {
    return out << name(status);
}

} // namespace tandrel::device
