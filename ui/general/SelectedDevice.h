#pragma once

#include "device/ConnectionTarget.h"

#include <string>

namespace tandrel::ui {

// The receiver chosen for the next send: a discovered device (Nearby) or a typed or scanned
// address (Direct).
struct SelectedDevice {
    std::string name;
    device::ConnectionTarget target;

    bool operator==(const SelectedDevice&) const = default;
};

} // namespace tandrel::ui
