#pragma once

#include "transfer/model/EnumNames.h"

namespace tandrel::transfer {

// Whether this device sends or receives. Stored by name, never sent.
enum class TransferDirection {
    SEND,
    RECEIVE,
};

template <> struct EnumNames<TransferDirection> {
    static constexpr std::array<std::string_view, 2> kNames{"SEND", "RECEIVE"};
    static constexpr std::string_view kUnknown = "unknown transfer direction";
};

} // namespace tandrel::transfer
