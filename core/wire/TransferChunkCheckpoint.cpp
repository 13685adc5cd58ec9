/*
 * Validates index, size and digest in the constructor, so a checkpoint outside the limits is never
 * handed to a caller.
 */
#include "wire/TransferChunkCheckpoint.h"

#include "runtime/Failure.h"
#include "wire/Chunk.h"
#include "wire/DigestText.h"

#include <limits>
#include <utility>

namespace tandrel::wire {

TransferChunkCheckpoint::TransferChunkCheckpoint(std::int32_t index, std::int32_t size, std::string digest)
    : index_(index), size_(size), digest_(std::move(digest)) {
    // The largest index is never a chunk: no sender produces it.
    const bool indexInRange = index_ >= 0 && index_ != std::numeric_limits<std::int32_t>::max();
    // Both ends of the size range are allowed: 1 and Chunk::kSize pass, while 0 and Chunk::kSize +
    // 1 are refused.
    if (!indexInRange || size_ < 1 || size_ > Chunk::kSize) {
        throw runtime::ArgumentError("invalid checkpoint range");
    }
    if (!isDigestText(digest_)) {
        throw runtime::ArgumentError("invalid checkpoint hash");
    }
}

} // namespace tandrel::wire
