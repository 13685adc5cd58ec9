#pragma once

#include <array>
#include <string_view>

namespace tandrel::wire {

// The receiver's verdict on one item.
enum class AssetStatus {
    VERIFIED, // stored whole; size and digests checked out
    CORRUPT,  // the data did not match its digests or its end record
    IO_ERROR, // failed for any other reason
};

inline constexpr std::array<std::string_view, 3> kAssetStatusNames = {"VERIFIED", "CORRUPT", "IO_ERROR"};

} // namespace tandrel::wire
