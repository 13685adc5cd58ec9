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

// Whether a receive that ended this way before its user approved it asks again when the sender
// sends the same transfer once more. Only the user's own "no" is final for a transfer id: a
// request nobody answered, or one cut off with its session, was never decided.
constexpr bool asksAgain(TransferRejection rejection) noexcept {
    return rejection != TransferRejection::DECLINED;
}

} // namespace tandrel::transfer
