#pragma once

#include "transfer/model/EnumNames.h"

namespace tandrel::ui {

// The photo-library authorisation as last seen.
enum class PhotoAccess {
    NOT_REQUESTED,
    ALLOWED,
    // Only the items the user picked in the system's limited-access choice.
    LIMITED,
    // Refused or restricted.
    DENIED,
};

} // namespace tandrel::ui

template <> struct tandrel::transfer::EnumNames<tandrel::ui::PhotoAccess> {
    static constexpr std::array<std::string_view, 4> kNames{"NOT_REQUESTED", "ALLOWED", "LIMITED", "DENIED"};
    static constexpr std::string_view kUnknown = "unknown photo access";
};
