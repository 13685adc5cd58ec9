#include "transfer/stream/TransferReceiver.h"

#include "runtime/Failure.h"
#include "runtime/Text.h"
#include "runtime/WakeSignal.h"
#include "transfer/stream/ChunkWriteBehind.h"
#include "transfer/stream/DataPhase.h"
#include "transfer/stream/MessageReadBeside.h"
#include "transfer/stream/TransferCancelled.h"
#include "transfer/stream/TransferStorageException.h"
#include "wire/AssetAbort.h"
#include "wire/AssetEnd.h"
#include "wire/AssetResult.h"
#include "wire/Bye.h"
#include "wire/Chunk.h"
#include "wire/LogicalFraming.h"
#include "wire/MsgCodec.h"
#include "wire/TransferEntryAbort.h"
#include "wire/TransferFinished.h"
#include "wire/TransferReady.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace tandrel::transfer {
namespace {

using wire::AssetStatus;

// A result's saved path is this device's own: the sender reads only its status and size. Where
// the paths would carry a message past the limit (many entries whose request only just fit), the
// message goes without them, so a transfer that could be requested can also be reported.
bool fitsOneMessage(const wire::Msg& message) {
    return wire::MsgCodec::instance().encodedSize(message) <= wire::LogicalFraming::kMaxMessage;
}

TransferItemResult withoutSavedPath(const TransferItemResult& result) {
    return TransferItemResult(result.entryId(), result.status(), result.bytes(), std::nullopt, result.failure());
}

wire::TransferReady readyToSend(const wire::TransferBinding& binding,
                                const std::vector<wire::TransferEntryState>& states) {
    wire::TransferReady ready(binding, states);
    if (fitsOneMessage(ready)) {
        return ready;
    }
    std::vector<wire::TransferEntryState> plain;
    plain.reserve(states.size());
    for (const auto& state : states) {
        if (const auto result = state.result()) {
            plain.emplace_back(state.entryId(), withoutSavedPath(*result));
        } else {
            plain.push_back(state);
        }
    }
    return wire::TransferReady(binding, std::move(plain));
}

// Sends the completion of `results`, which the message borrows and gives back whole rather than
// copying them beside itself.
void sendFinished(wire::MessageChannel& channel, const wire::TransferBinding& binding,
                  std::vector<TransferItemResult>& results, std::stop_token stop) {
    wire::TransferFinished finished(binding, std::move(results));
    if (fitsOneMessage(finished)) {
        channel.send(finished, std::move(stop));
        results = std::move(finished).takeItems();
        return;
    }
    results = std::move(finished).takeItems();
    std::vector<TransferItemResult> plain;
    plain.reserve(results.size());
    std::transform(results.begin(), results.end(), std::back_inserter(plain), withoutSavedPath);
    channel.send(wire::TransferFinished(binding, std::move(plain)), std::move(stop));
}

constexpr std::size_t kDigestSize = 32;
// Chunks handed on and not yet reported: one being written and synced, one being staged towards
// the disk and one being checked, so that a chunk's digest never waits for the staging of the one
// before it. With the one being read, four chunks are in memory at most.
constexpr std::size_t kChunksInFlight = 3;

// The result of one entry attempt.
struct Outcome {
    TransferItemResult result;
    bool aborted = false;
};

template <class Item, class IdOf>
bool coversManifest(const std::vector<Item>& items, const TransferManifest& manifest, IdOf idOf) {
    std::set<std::string_view> ids;
    for (const auto& item : items) {
        ids.insert(idOf(item));
    }
    const auto& entries = manifest.entries();
    return items.size() == entries.size() && ids.size() == entries.size() &&
           std::all_of(entries.begin(), entries.end(), [&](const auto& entry) { return ids.contains(entry.id()); });
}

AssetStatus wireStatus(const TransferItemResult& result) {
    const auto failure = result.failure();
    if (!failure) {
        return AssetStatus::VERIFIED;
    }
    return *failure == TransferFailure::CORRUPT ? AssetStatus::CORRUPT : AssetStatus::IO_ERROR;
}

class ReceiveRun {
public:
    ReceiveRun(const TransferManifest& manifest, wire::MessageChannel& channel, TransferSink& sink,
               const TransferReceiver::Progress& progress, std::stop_token stop, std::stop_token abandon)
        : manifest_(manifest), channel_(channel), sink_(sink), progress_(progress), stop_(std::move(stop)),
          abandon_(std::move(abandon)) {}

    TransferReport run(const ApprovedTransfer& approved) {
        const auto binding = wire::TransferBinding::of(manifest_);
        sink_.authorize(approved, stop_);
        auto states = sink_.prepare(stop_);
        if (!coversManifest(states, manifest_, [](const auto& state) -> std::string_view { return state.entryId(); })) {
            throw runtime::StateError("receive sink returned an incomplete plan");
        }
        channel_.send(readyToSend(binding, states), stop_);
        // What is stored already, finished entries and the chunks of unfinished ones, is reached
        // from the start, as the sender counts it from the plan.
        if (const auto stored = planBytes(states); stored > 0) {
            reported_ = stored;
            progress_(TransferProgress(reported_, processed_));
        }
        // Found by id, not by a walk over the plan per entry: a request of many files stays linear.
        auto byId = statesById(states);
        for (const auto& entry : manifest_.entries()) {
            const auto& state = *byId.at(entry.id());
            if (const auto result = state.result()) {
                completed_ += result->bytes();
            } else {
                receiveEntry(entry, state.chunks());
            }
            ++processed_;
            reported_ = std::max(reported_, completed_);
            progress_(TransferProgress(reported_, processed_));
        }
        // The plan is worked through: it goes before the results, which are as large, are read.
        decltype(byId)().swap(byId);
        decltype(states)().swap(states);
        auto results = sink_.results(stop_);
        if (!coversManifest(results, manifest_, [](const auto& r) -> std::string_view { return r.entryId(); })) {
            throw runtime::StateError("receive sink did not finish every entry");
        }
        sendFinished(channel_, binding, results, stop_);
        const auto last = receiveTransfer(channel_, stop_);
        if (dynamic_cast<const wire::Bye*>(last.get()) == nullptr) {
            reject("expected transfer completion acknowledgement");
        }
        return TransferReport(std::move(results), received_);
    }

private:
    // The chunks of the attempt in progress: those stored, and those taken for the sink, on which
    // the range of the next chunk depends.
    struct Attempt {
        std::map<std::int32_t, wire::TransferChunkCheckpoint> checkpoints;
        std::int64_t storedBytes = 0;
        std::set<std::int32_t> taken;
        std::int32_t next = 0;
        std::optional<std::int32_t> shortChunk;
        std::optional<TransferFailure> failure;

        explicit Attempt(const std::vector<wire::TransferChunkCheckpoint>& held) {
            for (const auto& checkpoint : held) {
                add(checkpoint);
            }
        }

        void take(std::int32_t index, std::int64_t length) {
            taken.insert(index);
            if (length < kChunkSize) {
                shortChunk = shortChunk ? std::min(*shortChunk, index) : index;
            }
            while (taken.contains(next)) {
                ++next;
            }
        }

        void add(const wire::TransferChunkCheckpoint& checkpoint) {
            checkpoints.insert_or_assign(checkpoint.index(), checkpoint);
            storedBytes += checkpoint.size();
            take(checkpoint.index(), checkpoint.size());
        }
    };

    [[noreturn]] void reject(const std::string& message) { rejectTransfer(channel_, message, stop_); }

    void receiveEntry(const TransferEntry& entry, const std::vector<wire::TransferChunkCheckpoint>& held) {
        Outcome outcome = attempt(entry, Attempt(held));
        auto status = wireStatus(outcome.result);
        channel_.send(wire::AssetResult(entry.id(), status), stop_);
        if (status == AssetStatus::CORRUPT && !outcome.aborted) {
            outcome = attempt(entry, Attempt({}));
            status = wireStatus(outcome.result);
            channel_.send(wire::AssetResult(entry.id(), status), stop_);
        }
        completed_ += outcome.result.bytes();
    }

    Outcome attempt(const TransferEntry& entry, Attempt state) {
        // Destroyed before anything else touches the sink: it waits for the chunks under way. Its
        // writes end only when the transfer is given up, not when this receive stops.
        ChunkWriteBehind behind(sink_, entry.id(), abandon_, &checked_);
        try {
            return attemptWith(entry, state, behind);
        } catch (...) {
            // Chunks that arrived whole and verified are stored for the resume however the run
            // ends (a pause, a cut, the app closing), as the order of one message at a time would
            // have left them; not when the transfer is given up or the disk failed.
            if (!givenUp(std::current_exception())) {
                behind.finish();
            }
            throw;
        }
    }

    // The peer's cancel or this user's, or a failure of the storage itself.
    bool givenUp(const std::exception_ptr& failure) const {
        if (abandon_.stop_requested() || isTransferCancelled(failure)) {
            return true;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const TransferStorageException&) {
            return true;
        } catch (...) {
            return false;
        }
    }

    Outcome attemptWith(const TransferEntry& entry, Attempt& state, ChunkWriteBehind& behind) {
        for (;;) {
            const auto message = nextMessage(entry, state, behind);
            if (const auto* chunk = dynamic_cast<const wire::Chunk*>(message.get())) {
                takeChunk(entry, message, *chunk, state, behind);
                continue;
            }
            settle(entry, state, behind, true);
            if (const auto* abort = dynamic_cast<const wire::TransferEntryAbort*>(message.get())) {
                if (abort->entryId() != entry.id()) {
                    reject("abort for another entry");
                }
                return {sink_.fail(entry.id(), abort->reason(), stop_), true};
            } else if (const auto* assetAbort = dynamic_cast<const wire::AssetAbort*>(message.get())) {
                if (assetAbort->sourceKey() != entry.id()) {
                    reject("abort for another entry");
                }
                return {sink_.fail(entry.id(), TransferFailure::IO_ERROR, stop_), true};
            } else if (const auto* end = dynamic_cast<const wire::AssetEnd*>(message.get())) {
                if (end->sourceKey() != entry.id()) {
                    reject("termination for another entry");
                }
                return {finish(entry, *end, state)};
            } else {
                reject("expected entry data or termination");
            }
        }
    }

    // The next message. While chunks handed on are still being checked it is read beside, and this
    // thread counts each chunk as its check ends instead of once the whole message is read.
    std::shared_ptr<const wire::Msg> nextMessage(const TransferEntry& entry, const Attempt& state,
                                                 const ChunkWriteBehind& behind) {
        reportReached(entry, state, behind);
        if (!behind.checking()) {
            return receiveTransfer(channel_, stop_);
        }
        reader_.start();
        std::exception_ptr failure;
        try {
            while (!reader_.arrived() && behind.checking()) {
                checked_.wait({});
                reportReached(entry, state, behind);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // A report that failed (the job was taken from this run) ends it once the read under
            // way has ended, as a read in line would have: the channel stays as it is, for a cancel
            // notice that may still have to go out over it.
            try {
                reader_.take();
            } catch (const std::exception&) {
                runtime::attachSuppressed(failure, std::current_exception());
            }
            std::rethrow_exception(failure);
        }
        return reader_.take();
    }

    // A chunk is checked for its place here and handed to the write-behind; a chunk after one
    // that failed is dropped unchecked. Only a chunk that cannot follow the ones taken waits for
    // them: if one of those failed, it is dropped like any other, else the range is refused.
    void takeChunk(const TransferEntry& entry, const std::shared_ptr<const wire::Msg>& message,
                   const wire::Chunk& chunk, Attempt& state, ChunkWriteBehind& behind) {
        if (chunk.sourceKey() != entry.id()) {
            reject("chunk for another entry");
        }
        settle(entry, state, behind, false);
        if (state.failure) {
            return;
        }
        if (!fits(entry, chunk, state)) {
            settle(entry, state, behind, true);
            if (state.failure) {
                return;
            }
            reject("invalid entry chunk range");
        }
        while (behind.inFlight() >= kChunksInFlight) {
            // Checks are quick beside a write and its sync: what they verified counts before the
            // wait for the oldest chunk's write.
            behind.awaitChecks();
            reportReached(entry, state, behind);
            apply(state, *behind.next(true));
        }
        behind.submit(message, chunk);
        state.take(chunk.index(), static_cast<std::int64_t>(chunk.data().size()));
    }

    static bool fits(const TransferEntry& entry, const wire::Chunk& chunk, const Attempt& state) {
        const auto length = static_cast<std::int64_t>(chunk.data().size());
        bool fits = chunk.index() == state.next && !(state.shortChunk && *state.shortChunk < chunk.index()) &&
                    length >= 1 && length <= kChunkSize && chunk.digest().size() == kDigestSize &&
                    chunk.index() <= kLastChunkIndex;
        if (fits && entry.size()) {
            const std::int64_t remaining = *entry.size() - static_cast<std::int64_t>(chunk.index()) * kChunkSize;
            fits = remaining >= 1 && length == std::min(remaining, kChunkSize);
        }
        return fits;
    }

    // Takes in what became of the chunks handed on: all of them with `wait`, else those done.
    void settle(const TransferEntry& entry, Attempt& state, ChunkWriteBehind& behind, bool wait) {
        while (const auto outcome = behind.next(wait)) {
            apply(state, *outcome);
        }
        reportReached(entry, state, behind);
    }

    // A chunk is reached once it is verified and on its way to the sink, which then stores it
    // unless the transfer is given up or the disk fails: the figure does not wait for the writes
    // and syncs of the chunks in flight.
    void reportReached(const TransferEntry& entry, const Attempt& state, const ChunkWriteBehind& behind) {
        const auto reached = completed_ + state.storedBytes + behind.verifiedBytes();
        if (reached > reported_) {
            reported_ = reached;
            progress_(TransferProgress(reported_, processed_, entry.id()));
        }
    }

    void apply(Attempt& state, const ChunkWriteBehind::Outcome& outcome) {
        switch (outcome.verdict) {
        case ChunkWriteBehind::Verdict::STORED:
            state.add(wire::TransferChunkCheckpoint(outcome.index, static_cast<std::int32_t>(outcome.length),
                                                    runtime::hex(outcome.digest)));
            received_ += outcome.length;
            return;
        case ChunkWriteBehind::Verdict::CORRUPT:
            state.failure = state.failure.value_or(TransferFailure::CORRUPT);
            return;
        case ChunkWriteBehind::Verdict::FAILED:
            state.failure = state.failure.value_or(*outcome.failure);
            return;
        case ChunkWriteBehind::Verdict::DROPPED:
            return;
        }
    }

    TransferItemResult finish(const TransferEntry& entry, const wire::AssetEnd& end, Attempt& state) {
        const bool matches = end.totalSize() >= 0 && end.chunkCount() == chunkCount(end.totalSize()) &&
                             std::cmp_equal(state.checkpoints.size(), end.chunkCount()) &&
                             (state.checkpoints.empty() || state.checkpoints.rbegin()->first < end.chunkCount()) &&
                             state.storedBytes == end.totalSize() &&
                             (!entry.size() || *entry.size() == end.totalSize()) && end.digest().size() == kDigestSize;
        if (!matches && !state.failure) {
            state.failure = TransferFailure::CORRUPT;
        }
        if (state.failure) {
            return sink_.fail(entry.id(), *state.failure, stop_);
        }
        try {
            return sink_.complete(entry.id(), end.totalSize(), end.digest(), stop_);
        } catch (const TransferStorageException& failure) {
            return sink_.fail(entry.id(), failure.reason(), stop_);
        }
    }

    const TransferManifest& manifest_;
    wire::MessageChannel& channel_;
    TransferSink& sink_;
    const TransferReceiver::Progress& progress_;
    const std::stop_token stop_;
    const std::stop_token abandon_;
    // Notified as a chunk's check ends, and as a message read beside them arrives.
    runtime::WakeSignal checked_;
    MessageReadBeside reader_{channel_, stop_, checked_};
    std::int64_t received_ = 0;
    std::int64_t completed_ = 0;
    std::int64_t reported_ = 0;
    std::int32_t processed_ = 0;
};

} // namespace

TransferReport TransferReceiver::receive(const ApprovedTransfer& approved, TransferSink& sink, const Progress& progress,
                                         std::stop_token stop, std::stop_token abandon) {
    if (approved.direction() != TransferDirection::RECEIVE) {
        throw runtime::ArgumentError("receive permission required");
    }
    const auto manifest = sink.manifest();
    approved.validate(sink.sender(), manifest);
    try {
        return ReceiveRun(manifest, approved.channel(), sink, progress, std::move(stop), std::move(abandon))
            .run(approved);
    } catch (...) {
        const auto failure = std::current_exception();
        // Runs to its end whatever is being cancelled: neither call takes a stop token.
        try {
            if (isTransferCancelled(failure)) {
                sink.cancel();
            } else {
                sink.pause();
            }
        } catch (const std::exception&) {
            runtime::attachSuppressed(failure, std::current_exception());
        }
        std::rethrow_exception(failure);
    }
}

} // namespace tandrel::transfer
