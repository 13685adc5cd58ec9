#pragma once

#include "transfer/model/EnumNames.h"

namespace tandrel::transfer {

// Why picked content cannot be read: gone, permission withdrawn, changed since it was picked, or a read failed.
enum class ContentAccessFailure {
    UNAVAILABLE,
    ACCESS_REVOKED,
    SOURCE_CHANGED,
    IO_ERROR,
};

template <> struct EnumNames<ContentAccessFailure> {
    static constexpr std::array<std::string_view, 4> kNames{"UNAVAILABLE", "ACCESS_REVOKED", "SOURCE_CHANGED",
                                                            "IO_ERROR"};
    static constexpr std::string_view kUnknown = "unknown content access failure";
};

} // namespace tandrel::transfer
