#pragma once

#include <cstdint>
#include <span>

namespace tandrel::transfer {

// The two questions the older asset stream asks of a resume bitmap (chunk i is bit i % 8 of byte
// i / 8, least significant bit first).
class ChunkBitmap {
public:
    ChunkBitmap() = delete;

    // False for a negative index and for one beyond the last byte.
    static bool contains(std::span<const std::uint8_t> bitmap, std::int64_t index) noexcept;
    // The highest marked index, or -1 when no bit is set.
    static std::int64_t highest(std::span<const std::uint8_t> bitmap) noexcept;
};

} // namespace tandrel::transfer
