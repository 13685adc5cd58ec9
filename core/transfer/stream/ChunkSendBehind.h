#pragma once

#include "wire/MessageChannel.h"
#include "wire/Msg.h"

#include <future>
#include <memory>
#include <stop_token>

// The sending side's chunk send, done behind the reading of the next chunk: one message at a time
// is sealed and written by a thread of its own while the caller reads and hashes what follows.
// Messages still leave in the order they were started; the caller finishes one send before it
// starts the next or does anything else with the channel.
namespace tandrel::transfer {

class ChunkSendBehind {
public:
    ChunkSendBehind(wire::MessageChannel& channel, std::stop_token stop);
    ChunkSendBehind(const ChunkSendBehind&) = delete;
    ChunkSendBehind& operator=(const ChunkSendBehind&) = delete;
    // Waits for a send under way; its failure, if any, was not asked for.
    ~ChunkSendBehind();

    // Starts sending; the previous send must have been finished.
    void start(std::shared_ptr<const wire::Msg> message);

    // Waits for the send under way and throws its failure; true when there was one.
    bool finish();

private:
    wire::MessageChannel& channel_;
    const std::stop_token stop_;
    std::future<void> sending_;
};

} // namespace tandrel::transfer
