#pragma once

#include "wire/MessageChannel.h"
#include "wire/Msg.h"

#include <exception>
#include <future>
#include <memory>
#include <stop_token>
#include <utility>

// The sending side's chunk send, done behind the reading of the next chunk: one message at a time
// is sealed and written by a thread of its own while the caller reads and hashes what follows.
// Messages still leave in the order they were started, and a failure of a send is what the caller
// sees first, as if each send had ended before the next read began.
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

    // Runs `work` beside the send under way. When `work` fails, the send's own failure, if it
    // has one, is thrown in its place: on the wire, that send came first.
    template <class Work> auto alongside(Work&& work) -> decltype(work()) {
        try {
            return std::forward<Work>(work)();
        } catch (...) {
            const auto failure = std::current_exception();
            finish();
            std::rethrow_exception(failure);
        }
    }

private:
    wire::MessageChannel& channel_;
    const std::stop_token stop_;
    std::future<void> sending_;
};

} // namespace tandrel::transfer
