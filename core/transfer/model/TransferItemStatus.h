#pragma once

#include "transfer/model/EnumNames.h"

namespace tandrel::transfer {

// How one entry ended: VERIFIED passed its size and digest checks; FAILED and RETRYABLE carry a failure, RETRYABLE may
// be tried again.
enum class TransferItemStatus {
    VERIFIED,
    FAILED,
    RETRYABLE,
};

template <> struct EnumNames<TransferItemStatus> {
    static constexpr std::array<std::string_view, 3> kNames{"VERIFIED", "FAILED", "RETRYABLE"};
    static constexpr std::string_view kUnknown = "unknown transfer item status";
};

} // namespace tandrel::transfer
