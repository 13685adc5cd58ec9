#pragma once

#include "device/DiscoveryStatus.h"

#include <optional>
#include <string_view>

namespace tandrel::ui {

// What the notice under a device search says when the search cannot work.
struct DiscoveryNotice {
    std::string_view message;
    // The caption of the one button, present only when the user can fix the cause in the
    // system settings.
    std::optional<std::string_view> action;

    bool operator==(const DiscoveryNotice&) const = default;
};

// The notice for a discovery status; none while discovery is stopped, starting or searching,
// and then nothing is drawn at all.
std::optional<DiscoveryNotice> discoveryNotice(device::DiscoveryStatus status) noexcept;

} // namespace tandrel::ui
