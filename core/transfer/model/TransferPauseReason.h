#pragma once

#include "transfer/model/EnumNames.h"

namespace tandrel::transfer {

// Why a job was paused. Only BACKGROUND and NETWORK allow an automatic resume. Stored by name, never sent.
enum class TransferPauseReason {
    USER,
    BACKGROUND,
    NETWORK,
    PROCESS_RESTART,
};

template <> struct EnumNames<TransferPauseReason> {
    static constexpr std::array<std::string_view, 4> kNames{"USER", "BACKGROUND", "NETWORK", "PROCESS_RESTART"};
    static constexpr std::string_view kUnknown = "unknown transfer pause reason";
};

} // namespace tandrel::transfer
