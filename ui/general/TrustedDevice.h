#pragma once

#include "device/DeviceIdentity.h"

#include <string>

namespace tandrel::ui {

// A paired device; its identity is passed back to forget it.
struct TrustedDevice {
    device::DeviceIdentity identity;
    std::string name;

    bool operator==(const TrustedDevice&) const = default;
};

} // namespace tandrel::ui
