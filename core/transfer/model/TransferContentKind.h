#pragma once

#include "transfer/model/EnumNames.h"

namespace tandrel::transfer {

// What an entry holds. FOLDER holds other entries and has no content of its own; every other kind is readable.
enum class TransferContentKind {
    FILE,
    FOLDER,
    PHOTO,
    VIDEO,
    TEXT,
    LINK,
};

template <> struct EnumNames<TransferContentKind> {
    static constexpr std::array<std::string_view, 6> kNames{"FILE", "FOLDER", "PHOTO", "VIDEO", "TEXT", "LINK"};
    static constexpr std::string_view kUnknown = "unknown transfer content kind";
};

} // namespace tandrel::transfer
