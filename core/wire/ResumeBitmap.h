#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tandrel::wire {

// The resume bitmap of a RESUME decision: chunk i is held when bit i % 8 (least significant bit
// first) of byte i / 8 is set; a chunk beyond the last byte is not held.
class ResumeBitmap {
public:
    static bool holds(std::span<const std::uint8_t> bitmap, std::int64_t index) noexcept;

    // The highest held chunk; none when no bit is set (the empty bitmap included).
    static std::optional<std::int64_t> highestHeld(std::span<const std::uint8_t> bitmap) noexcept;

    // A bitmap is written without trailing zero bytes: empty, or ending in a non-zero byte.
    static bool isTrimmed(std::span<const std::uint8_t> bitmap) noexcept;

    // Every held chunk lies below chunkCount.
    static bool fits(std::span<const std::uint8_t> bitmap, std::int64_t chunkCount) noexcept;
};

} // namespace tandrel::wire
