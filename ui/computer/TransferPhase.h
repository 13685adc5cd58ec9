#pragma once

#include "transfer/model/EnumNames.h"

namespace tandrel::ui {

// Where the computer-mode send flow stands.
enum class TransferPhase {
    // Choosing what to send; also before a computer is paired and after a finished flow was closed.
    SELECTION,
    // Started or resumed, no progress reported yet.
    PREPARING,
    SENDING,
    // The user asked to pause; progress reports are no longer applied.
    PAUSING,
    // Stopped by the user or by a failure; resumed with sendNew.
    PAUSED,
    COMPLETE,
};

} // namespace tandrel::ui

template <> struct tandrel::transfer::EnumNames<tandrel::ui::TransferPhase> {
    static constexpr std::array<std::string_view, 6> kNames{"SELECTION", "PREPARING", "SENDING",
                                                            "PAUSING",   "PAUSED",    "COMPLETE"};
    static constexpr std::string_view kUnknown = "unknown transfer phase";
};
