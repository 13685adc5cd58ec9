#pragma once

#include "runtime/WorkerPool.h"
#include "wire/Chunk.h"
#include "wire/MessageChannel.h"

#include <optional>
#include <stop_token>

// The sending side's chunk send, done behind the reading of the next chunk: one chunk at a time
// is sealed and written on a pooled thread while the caller reads and hashes what follows (a
// small chunk is sent in line).
// Chunks still leave in the order they were started; the caller finishes one send before it
// starts the next or does anything else with the channel.
namespace tandrel::transfer {

class ChunkSendBehind {
public:
    ChunkSendBehind(wire::MessageChannel& channel, std::stop_token stop);
    ChunkSendBehind(const ChunkSendBehind&) = delete;
    ChunkSendBehind& operator=(const ChunkSendBehind&) = delete;
    // Waits for a send under way; its failure, if any, was not asked for.
    ~ChunkSendBehind();

    // Starts sending; the previous send must have been finished. A chunk below kBesideFrom is
    // sent in line, and a failure to send it is thrown here.
    void start(wire::Chunk chunk);

    // Waits for the send under way and throws its failure; hands back the chunk that was sent,
    // none when no send was under way.
    std::optional<wire::Chunk> finish();

private:
    wire::MessageChannel& channel_;
    const std::stop_token stop_;
    std::optional<wire::Chunk> sentInLine_;
    runtime::WorkerPool::Job<wire::Chunk> sending_; // last: waits for its send before the rest goes
};

} // namespace tandrel::transfer
