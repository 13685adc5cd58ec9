/*
 * Hands out an asset's chunks in order while a pooled job fills the next one. A call to next takes
 * the chunk already being read, then starts the read after it, so at most one read is under way.
 * Recycled buffers feed later reads.
 */
#include "transfer/stream/ChunkReadAhead.h"

#include <utility>

namespace tandrel::transfer {

ChunkReadAhead::ChunkReadAhead(AssetReader& reader, std::size_t length, bool ahead, std::stop_token stop,
                               std::optional<Read> first)
    : reader_(reader), length_(length), ahead_(ahead), stop_(std::move(stop)), first_(std::move(first)) {}

ChunkReadAhead::~ChunkReadAhead() = default;

ChunkReadAhead::Read ChunkReadAhead::next() {
    Read chunk;
    if (first_) {
        chunk = std::move(*first_);
        first_.reset();
    } else {
        // Emptied before get, so a failed read is thrown once and leaves no spent job behind.
        chunk = reading_.valid() ? std::exchange(reading_, {}).get() : read(reader_, length_, takeSpare(), stop_);
    }
    if (ahead_ && chunk.filled.size > 0 && !chunk.filled.ended) {
        // takeSpare runs on the calling thread, as the job is built, so the worker never touches
        // spare_.
        reading_ = runtime::WorkerPool::shared().submit(
            [this, storage = takeSpare()]() mutable { return read(reader_, length_, std::move(storage), stop_); });
    }
    return chunk;
}

void ChunkReadAhead::recycle(std::vector<std::uint8_t> storage) {
    spare_.push_back(std::move(storage));
}

std::vector<std::uint8_t> ChunkReadAhead::takeSpare() {
    if (spare_.empty()) {
        return {};
    }
    auto storage = std::move(spare_.back());
    spare_.pop_back();
    return storage;
}

ChunkReadAhead::Read ChunkReadAhead::read(AssetReader& reader, std::size_t length, std::vector<std::uint8_t> storage,
                                          const std::stop_token& stop) {
    // Grown (and cleared) only where it was trimmed: the reader fills every byte it reports.
    storage.resize(length);
    const auto filled = fillChunk(reader, storage, stop);
    // Trimming keeps the capacity, so a recycled buffer can grow to the same length again without
    // allocating.
    storage.resize(static_cast<std::size_t>(filled.size));
    return {std::move(storage), filled};
}

} // namespace tandrel::transfer
