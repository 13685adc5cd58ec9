/*
 * Sends chunks one at a time, in line or on a pooled thread, and keeps the sent chunk until finish
 * hands it back.
 */
#include "transfer/stream/ChunkSendBehind.h"

#include "transfer/stream/ChunkStreaming.h"

#include <utility>

namespace tandrel::transfer {

ChunkSendBehind::ChunkSendBehind(wire::MessageChannel& channel, std::stop_token stop)
    : channel_(channel), stop_(std::move(stop)) {}

ChunkSendBehind::~ChunkSendBehind() = default;

void ChunkSendBehind::start(wire::Chunk chunk) {
    // An earlier send ends here first: its failure is thrown before this chunk goes out, and its
    // chunk is dropped if the caller did not collect it.
    finish();
    if (chunk.data().size() < kBesideFrom) {
        channel_.send(chunk, stop_);
        sentInLine_ = std::move(chunk);
        return;
    }
    sending_ = runtime::WorkerPool::shared().submit([this, chunk = std::move(chunk)]() mutable {
        channel_.send(chunk, stop_);
        return std::move(chunk);
    });
}

std::optional<wire::Chunk> ChunkSendBehind::finish() {
    if (sentInLine_) {
        return std::exchange(sentInLine_, std::nullopt);
    }
    if (!sending_.valid()) {
        return std::nullopt;
    }
    return std::exchange(sending_, {}).get();
}

} // namespace tandrel::transfer
