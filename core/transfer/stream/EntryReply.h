#pragma once

#include "runtime/WorkerPool.h"
#include "wire/MessageChannel.h"
#include "wire/Msg.h"

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <stop_token>

// The receiver's reply to the entry under way, read while the entry is still being sent. The
// receiver says nothing else in the middle of an entry, so whatever ends this read early is how it
// ended the transfer: its cancel or its Error stops the sending at once, and it outranks the failed
// write that the receiver's closing of the connection causes right after. An entry sent in one
// short piece has its reply read in line instead, once it is taken, with no thread between the
// reply and the next entry; a write that fails first still gives way to the cancel that arrived
// before it, read from what the connection kept.
namespace tandrel::transfer {

class EntryReply {
public:
    // Starts reading the next message of the transfer, beside the sends unless `inLine`.
    EntryReply(wire::MessageChannel& channel, std::stop_token stop, bool inLine = false);
    EntryReply(const EntryReply&) = delete;
    EntryReply& operator=(const EntryReply&) = delete;
    // A reply nobody took goes with the run that ends without it: the connection is closed so
    // that the read returns, and then waited for.
    ~EntryReply();

    // Throws how the read failed, once it has; the connection is closed first, so that a send
    // under way returns. A message that came early is kept for take().
    void check();

    // Waits at most `limit` for the reply, or for the read to fail: true once either is there,
    // and at once for a reply read in line, which take() then reads.
    bool awaitFor(std::chrono::milliseconds limit) const;

    // The reply, once it is there; throws how the read failed.
    std::shared_ptr<const wire::Msg> take();

    // After a send failed: throws the receiver's cancel or Error when the read brought one, and
    // returns otherwise, for the caller to throw its own failure.
    void explainFailedSend();

private:
    void close() noexcept;

    wire::MessageChannel& channel_;
    const std::stop_token stop_;
    const bool inLine_;
    runtime::WorkerPool::Job<std::shared_ptr<const wire::Msg>> reading_;
    std::shared_ptr<const wire::Msg> early_;
    std::exception_ptr failure_;
};

} // namespace tandrel::transfer
