#pragma once

#include "transfer/model/TransferStats.h"

#include <cstdint>
#include <string>

namespace tandrel::ui {

// The last finished computer-mode send, for the history screen.
struct TransferRecord {
    // The computer's name.
    std::string peerName;
    transfer::TransferStats stats{0, 0, 0, 0};
    // Milliseconds since the epoch when the send finished.
    std::int64_t finishedAt = 0;

    bool operator==(const TransferRecord&) const = default;
};

} // namespace tandrel::ui
