#include "transfer/stream/ChunkReadAhead.h"

#include <utility>

namespace tandrel::transfer {

ChunkReadAhead::ChunkReadAhead(AssetReader& reader, std::size_t length, bool ahead, std::stop_token stop)
    : reader_(reader), length_(length), ahead_(ahead), stop_(std::move(stop)) {}

ChunkReadAhead::~ChunkReadAhead() {
    if (reading_.valid()) {
        reading_.wait();
    }
}

ChunkReadAhead::Read ChunkReadAhead::next() {
    Read read = reading_.valid() ? std::exchange(reading_, {}).get() : readOne(takeSpare());
    if (ahead_ && read.filled.size > 0 && !read.filled.ended) {
        reading_ = std::async(std::launch::async,
                              [this, storage = takeSpare()]() mutable { return readOne(std::move(storage)); });
    }
    return read;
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

ChunkReadAhead::Read ChunkReadAhead::readOne(std::vector<std::uint8_t> storage) {
    // Grown (and cleared) only where it was trimmed: the reader fills every byte it reports.
    storage.resize(length_);
    const auto filled = fillChunk(reader_, storage, stop_);
    storage.resize(static_cast<std::size_t>(filled.size));
    return {std::move(storage), filled};
}

} // namespace tandrel::transfer
