#pragma once

#include "transfer/model/EnumNames.h"

namespace tandrel::transfer {

// Why a receiver refused a transfer. Stored and sent by name.
enum class TransferRejection {
    DECLINED,
    TIMED_OUT,
    BUSY,
    RECEIVING_DISABLED,
    UNSUPPORTED_CONTENT,
};

template <> struct EnumNames<TransferRejection> {
    static constexpr std::array<std::string_view, 5> kNames{"DECLINED", "TIMED_OUT", "BUSY", "RECEIVING_DISABLED",
                                                            "UNSUPPORTED_CONTENT"};
    static constexpr std::string_view kUnknown = "unknown transfer rejection";
};

} // namespace tandrel::transfer
