/*
 * Finds chunk positions directly in the bitmap's bytes; fits relies on highestHeld, which searches
 * from the end.
 */
#include "wire/ResumeBitmap.h"

#include <bit>

namespace tandrel::wire {

bool ResumeBitmap::holds(std::span<const std::uint8_t> bitmap, std::int64_t index) noexcept {
    // The sign needs its own test: -1 / 8 is 0, which would pass the size test.
    if (index < 0 || static_cast<std::uint64_t>(index / 8) >= bitmap.size()) {
        return false;
    }
    return (bitmap[static_cast<std::size_t>(index / 8)] >> (index % 8) & 1) != 0;
}

std::optional<std::int64_t> ResumeBitmap::highestHeld(std::span<const std::uint8_t> bitmap) noexcept {
    for (std::size_t i = bitmap.size(); i > 0; --i) {
        if (const std::uint8_t byte = bitmap[i - 1]; byte != 0) {
            // For {0x01, 0x05}, byte 1 has bit width 3, so the result is 8 + 2 = 10.
            return static_cast<std::int64_t>(i - 1) * 8 + (std::bit_width(byte) - 1);
        }
    }
    return std::nullopt;
}

bool ResumeBitmap::isTrimmed(std::span<const std::uint8_t> bitmap) noexcept {
    return bitmap.empty() || bitmap.back() != 0;
}

bool ResumeBitmap::fits(std::span<const std::uint8_t> bitmap, std::int64_t chunkCount) noexcept {
    const auto highest = highestHeld(bitmap);
    return !highest || *highest < chunkCount;
}

} // namespace tandrel::wire
