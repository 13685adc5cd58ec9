/*
 * Turns an item's content into chunks and digests. chunkBufferLength sizes the buffer, fillChunk
 * gathers short reads until it is full or the content ends, and digestWhileFeeding hashes the
 * filled bytes for the chunk and the whole item together.
 */
#include "transfer/stream/ChunkStreaming.h"

#include "crypto/Blake2b.h"
#include "runtime/Failure.h"
#include "runtime/WorkerPool.h"
#include "transfer/model/ContentAccessException.h"
#include "transfer/stream/DataPhase.h"

#include <algorithm>

namespace tandrel::transfer {

std::size_t chunkBufferLength(std::optional<std::int64_t> size) noexcept {
    if (!size) {
        return static_cast<std::size_t>(kChunkSize);
    }
    // At least 1, because fillChunk never calls the reader for an empty buffer and so would not
    // see an empty item end.
    return static_cast<std::size_t>(std::min(kChunkSize, std::max<std::int64_t>(*size, 1)));
}

FilledChunk fillChunk(AssetReader& reader, std::span<std::uint8_t> buffer, const std::stop_token& stop) {
    const auto capacity = static_cast<std::int32_t>(buffer.size());
    std::int32_t filled = 0;
    while (filled < capacity) {
        const std::int32_t room = capacity - filled;
        const std::int32_t n = reader.read(buffer, filled, room, stop);
        if (n == -1) {
            return {filled, true};
        }
        // Zero would repeat the loop without progress, and a count above room would push filled
        // past the buffer.
        if (n < 1 || n > room) {
            throw ContentAccessException(ContentAccessFailure::IO_ERROR, "invalid source read count");
        }
        filled += n;
    }
    // Content that stops exactly at the buffer's end is not yet known to have ended: the next call
    // gets -1 at once and returns size 0 with ended set.
    return {filled, false};
}

void closeAfterFailure(AssetReader& reader, const std::exception_ptr& failure) noexcept {
    try {
        reader.close();
    } catch (const std::exception&) {
        runtime::attachSuppressed(failure, std::current_exception());
    }
}

std::vector<std::uint8_t> digestWhileFeeding(std::span<const std::uint8_t> data, crypto::Blake2b256Stream& whole) {
    if (whole.added() == 0) {
        // The item's first chunk: the two digests begin alike, so one pass gives both.
        whole.update(data);
        return whole.digestSoFar();
    }
    if (data.size() < kBesideFrom) {
        whole.update(data);
        return crypto::Blake2b::hash256(data);
    }
    auto chunkDigest = runtime::WorkerPool::shared().submit([data] { return crypto::Blake2b::hash256(data); });
    // The hashing task reads `data`: its job waits for it on every way out, before the caller's
    // buffer can go.
    whole.update(data);
    return chunkDigest.get();
}

} // namespace tandrel::transfer
