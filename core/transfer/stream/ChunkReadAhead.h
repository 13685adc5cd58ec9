#pragma once

#include "runtime/WorkerPool.h"
#include "transfer/model/AssetReader.h"
#include "transfer/stream/ChunkStreaming.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

// The sending side's reads, one chunk ahead: while the caller hashes one chunk and the one before
// it is sealed and written, the next is read on a pooled thread into storage of its own. The
// reader sees one read at a time, in order, as before; a read's failure comes out of the `next`
// that would have returned its chunk.
namespace tandrel::transfer {

class ChunkReadAhead {
public:
    struct Read {
        std::vector<std::uint8_t> data; // trimmed to what was filled
        FilledChunk filled{0, false};
    };

    // `ahead`: read each chunk beside the caller's work; without it every read is done in line,
    // for content that fits one chunk and would only pay for the thread. `first`: the first
    // chunk, when it was read before (see `read`).
    ChunkReadAhead(AssetReader& reader, std::size_t length, bool ahead, std::stop_token stop,
                   std::optional<Read> first = std::nullopt);
    ChunkReadAhead(const ChunkReadAhead&) = delete;
    ChunkReadAhead& operator=(const ChunkReadAhead&) = delete;
    // Waits for a read under way: the reader may be closed once this is gone.
    ~ChunkReadAhead();

    // The next chunk (empty once the content has ended); the read of the one after it starts at
    // once unless this one ended the content.
    Read next();

    // Storage of a chunk that has left, for a later read: a chunk's worth of bytes is then neither
    // allocated nor cleared again.
    void recycle(std::vector<std::uint8_t> storage);

    // One chunk of up to `length` bytes read into `storage`.
    static Read read(AssetReader& reader, std::size_t length, std::vector<std::uint8_t> storage,
                     const std::stop_token& stop);

private:
    std::vector<std::uint8_t> takeSpare();

    AssetReader& reader_;
    const std::size_t length_;
    const bool ahead_;
    const std::stop_token stop_;
    std::vector<std::vector<std::uint8_t>> spare_;
    std::optional<Read> first_;
    runtime::WorkerPool::Job<Read> reading_; // last: waits for its read before the rest goes
};

} // namespace tandrel::transfer
