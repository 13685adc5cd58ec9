#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tandrel::wire {

// Why the wire layer refused something; travels by name in `Error` messages.
enum class ErrorCode {
    NO_COMMON_VERSION,
    PROTOCOL_ERROR,
    TOO_LARGE,
};

// The names in declaration order, as they travel.
inline constexpr std::array<std::string_view, 3> kErrorCodeNames = {"NO_COMMON_VERSION", "PROTOCOL_ERROR", "TOO_LARGE"};

constexpr std::string_view errorCodeName(ErrorCode code) noexcept {
    return kErrorCodeNames[static_cast<std::size_t>(code)];
}

} // namespace tandrel::wire
