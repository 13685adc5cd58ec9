/*
 * Answers both bitmap questions by passing them to wire::ResumeBitmap, and turns its empty result,
 * when no chunk is marked, into -1.
 */
#include "transfer/stream/ChunkBitmap.h"

#include "wire/ResumeBitmap.h"

namespace tandrel::transfer {

bool ChunkBitmap::contains(std::span<const std::uint8_t> bitmap, std::int64_t index) noexcept {
    return wire::ResumeBitmap::holds(bitmap, index);
}

std::int64_t ChunkBitmap::highest(std::span<const std::uint8_t> bitmap) noexcept {
    return wire::ResumeBitmap::highestHeld(bitmap).value_or(-1);
}

} // namespace tandrel::transfer
