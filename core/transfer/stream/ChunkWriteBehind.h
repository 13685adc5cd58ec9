#pragma once

#include "runtime/WakeSignal.h"
#include "runtime/WorkerPool.h"
#include "transfer/model/TransferFailure.h"
#include "transfer/stream/TransferSink.h"
#include "wire/Chunk.h"
#include "wire/Msg.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// The receiving side's chunk work, done behind the reading of the next message: each chunk's
// digest is checked (and a matching chunk staged with the sink) on a pooled thread while the
// chunk before it is written and synced through the sink on another, and the reader meanwhile
// decrypts what follows; a small chunk is checked and written in line. The sink still sees one
// call at a time, in chunk order, and a chunk is written only once its digest matched and every
// chunk before it was stored. What became of each chunk comes back in order, on the reader's
// thread, so checkpoints and progress stay there.
//
// The sink's writes take a stop token of their own, not the receive's: a receive that stops still
// stores what it verified, and only giving the transfer up ends them.
namespace tandrel::transfer {

class ChunkWriteBehind {
public:
    enum class Verdict {
        STORED,  // written and recorded by the sink
        CORRUPT, // its bytes did not have its digest; nothing stored
        FAILED,  // the sink refused it with a storage failure, carried in `failure`
        DROPPED, // an earlier chunk had failed, so it was not looked at
    };

    struct Outcome {
        std::int32_t index;
        std::int64_t length;
        Verdict verdict;
        std::optional<TransferFailure> failure;
        // The chunk's BLAKE2b-256 digest, for its checkpoint.
        std::vector<std::uint8_t> digest;
    };

    // `stop` ends the sink's writes: the transfer is given up, and nothing under way is kept.
    // `checked`, when given, is notified as each chunk's check ends.
    ChunkWriteBehind(TransferSink& sink, std::string entryId, std::stop_token stop,
                     runtime::WakeSignal* checked = nullptr);
    ChunkWriteBehind(const ChunkWriteBehind&) = delete;
    ChunkWriteBehind& operator=(const ChunkWriteBehind&) = delete;
    // Waits until no work on the sink is left; a chunk whose work had not begun is dropped.
    ~ChunkWriteBehind();

    // Starts the chunk's check and write, or does both in line for a chunk below kBesideFrom.
    // `message` holds the chunk and stays alive until then.
    void submit(std::shared_ptr<const wire::Msg> message, const wire::Chunk& chunk);

    // The oldest unreported outcome: without `wait` only when it is already there. A failure of
    // the sink other than a storage failure is thrown here, and no later chunk is written.
    std::optional<Outcome> next(bool wait);

    // Lets every chunk handed on be checked and, unless one before it failed, stored, and waits
    // for them: when the receive ends without a cancel, what arrived whole and verified is kept
    // as if each chunk had been stored before the next message was read. Their outcomes are not
    // reported.
    void finish() noexcept;

    // Bytes of the unreported chunks, from the oldest on, whose digests matched and that went on
    // towards the sink: unless the transfer is given up or the disk fails, each of them is stored.
    std::int64_t verifiedBytes() const;
    // Waits until every chunk handed on has been checked against its digest.
    void awaitChecks() const;
    // Whether a chunk handed on is still being checked.
    bool checking() const;

    bool idle() const noexcept { return pending_.empty(); }
    std::size_t inFlight() const noexcept { return pending_.size(); }

private:
    // Unless an earlier chunk failed, checks the chunk against its `digest` and writes it; without
    // one, the digest is computed and checked while the sink writes (writeCheckedChunk).
    Outcome store(const wire::Chunk& chunk, std::optional<std::vector<std::uint8_t>> digest);

    struct Pending {
        std::shared_ptr<const wire::Msg> message;
        std::int64_t length;
        // True once its digest matched and it went on towards the sink; false when it did not.
        std::shared_future<bool> checked;
        // After the message: a pending chunk that goes waits for its work before its bytes go.
        runtime::WorkerPool::Job<Outcome> done;
    };

    TransferSink& sink_;
    const std::string entryId_;
    const std::stop_token stop_;
    runtime::WakeSignal* const checked_;
    std::deque<Pending> pending_;
    // Ready once the last chunk handed on has left the sink, however it ended: the next chunk's
    // turn with the sink. Invalid when no chunk is under way.
    std::shared_future<void> lastStored_;
    // Set by the first chunk that was not stored: every later one is dropped.
    std::atomic<bool> halted_{false};
};

} // namespace tandrel::transfer
