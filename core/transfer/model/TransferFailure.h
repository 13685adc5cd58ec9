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
    // Nothing answered where the job's first run looked for the device; never sent to a peer.
    UNREACHABLE,
    // The device refused a first connection because it is not receiving; never sent to a peer.
    RECEIVING_DISABLED,
    // The job's transfer request is larger than one message may be, so no session can carry it;
    // never sent to a peer.
    REQUEST_TOO_LARGE,
};

template <> struct EnumNames<TransferFailure> {
    static constexpr std::array<std::string_view, 11> kNames{
        "IDENTITY_MISMATCH", "TIMED_OUT",      "ACCESS_REVOKED", "SOURCE_CHANGED",     "NO_SPACE",         "CORRUPT",
        "IO_ERROR",          "PROTOCOL_ERROR", "UNREACHABLE",    "RECEIVING_DISABLED", "REQUEST_TOO_LARGE"};
    static constexpr std::array<TransferFailure, 3> kLocalOnly{
        TransferFailure::UNREACHABLE, TransferFailure::RECEIVING_DISABLED, TransferFailure::REQUEST_TOO_LARGE};
    static constexpr std::string_view kUnknown = "unknown transfer failure";
};

} // namespace tandrel::transfer
