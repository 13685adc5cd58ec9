#pragma once

#include "transfer/model/EnumNames.h"

namespace tandrel::transfer {

// Why a job or an entry failed. Stored and sent by name.
enum class TransferFailure {
    IDENTITY_MISMATCH,
    TIMED_OUT,
    ACCESS_REVOKED,
    SOURCE_CHANGED,
    NO_SPACE,
    CORRUPT,
    IO_ERROR,
    PROTOCOL_ERROR,
};

template <> struct EnumNames<TransferFailure> {
    static constexpr std::array<std::string_view, 8> kNames{"IDENTITY_MISMATCH", "TIMED_OUT",     "ACCESS_REVOKED",
                                                            "SOURCE_CHANGED",    "NO_SPACE",      "CORRUPT",
                                                            "IO_ERROR",          "PROTOCOL_ERROR"};
    static constexpr std::string_view kUnknown = "unknown transfer failure";
};

} // namespace tandrel::transfer
