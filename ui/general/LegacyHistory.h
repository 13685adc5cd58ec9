#pragma once

#include "transfer/model/TransferDirection.h"

#include <cstdint>
#include <string>

namespace tandrel::ui {

// A history row imported from the older computer mode.
struct LegacyHistory {
    // The imported record's source id.
    std::string id;
    std::string deviceName;
    transfer::TransferDirection direction = transfer::TransferDirection::SEND;
    std::int64_t items = 0;
    std::int64_t bytes = 0;
    // The older transfer finished; otherwise it was left unfinished.
    bool completed = false;

    bool operator==(const LegacyHistory&) const = default;
};

} // namespace tandrel::ui
