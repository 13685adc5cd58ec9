#include "transfer/stream/TransferSender.h"

#include "runtime/CancelledError.h"
#include "runtime/Failure.h"
#include "runtime/Text.h"
#include "session/TransportException.h"
#include "transfer/model/ContentAccessException.h"
#include "transfer/stream/ChunkReadAhead.h"
#include "transfer/stream/ChunkSendBehind.h"
#include "transfer/stream/ChunkStreaming.h"
#include "transfer/stream/DataPhase.h"
#include "transfer/stream/EntryOpenAhead.h"
#include "transfer/stream/EntryReply.h"
#include "transfer/stream/ProtocolViolation.h"
#include "transfer/stream/RemoteTransferError.h"
#include "transfer/stream/TransferCancelled.h"
#include "wire/AssetEnd.h"
#include "wire/AssetResult.h"
#include "wire/Bye.h"
#include "wire/Chunk.h"
#include "wire/TransferEntryAbort.h"
#include "wire/TransferFinished.h"
#include "wire/TransferReady.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <map>
#include <string_view>

namespace tandrel::transfer {
namespace {

using wire::AssetStatus;
using Checkpoints = std::map<std::int32_t, wire::TransferChunkCheckpoint>;

// How often the chunks sent are looked at again while the receiver's answer to their entry is
// awaited: their acknowledgements come within a round trip, the answer perhaps much later.
constexpr std::chrono::milliseconds kAcknowledgementPoll{20};

// The outcome of sending one entry once.
struct Attempt {
    AssetStatus status;
    std::int64_t sent;
    std::int64_t read;
    bool aborted = false;
};

// A failure of the progress callback, carried through the entry's abort handling unchanged: it
// says nothing about the content, so it ends the run instead of aborting the entry.
struct ProgressFailed {
    std::exception_ptr failure;
};

TransferFailure abortReason(ContentAccessFailure reason) {
    switch (reason) {
    case ContentAccessFailure::SOURCE_CHANGED:
        return TransferFailure::SOURCE_CHANGED;
    case ContentAccessFailure::ACCESS_REVOKED:
    case ContentAccessFailure::UNAVAILABLE:
        return TransferFailure::ACCESS_REVOKED;
    case ContentAccessFailure::IO_ERROR:
        return TransferFailure::IO_ERROR;
    }
    return TransferFailure::IO_ERROR;
}

void requireSendGrant(const ApprovedTransfer& approved, const TransferSource& source) {
    if (approved.direction() != TransferDirection::SEND) {
        throw runtime::ArgumentError("send permission required");
    }
    approved.validate(approved.remoteIdentity(), source.content().manifest());
}

class SendRun {
public:
    SendRun(const ApprovedTransfer& approved, const TransferSource& source, const TransferSender::Progress& progress,
            store::TransferStore& transfers, std::int64_t jobId, std::stop_token stop)
        : source_(source), manifest_(source.content().manifest()), channel_(approved.channel()), progress_(progress),
          transfers_(transfers), jobId_(jobId), stop_(std::move(stop)) {}

    TransferReport run() {
        try {
            return stream();
        } catch (...) {
            // A run that ends early leaves what it reached for an app started again; the failure
            // itself is what counts, so a store that cannot take the record now does not hide it.
            try {
                recordReached();
            } catch (...) {
            }
            throw;
        }
    }

private:
    TransferReport stream() {
        const auto binding = wire::TransferBinding::of(manifest_);
        auto planMessage = receiveTransfer(channel_, stop_);
        const auto* plan = dynamic_cast<const wire::TransferReady*>(planMessage.get());
        if (plan == nullptr || plan->binding() != binding) {
            reject("expected transfer receive plan");
        }
        const auto& entries = manifest_.entries();
        auto states = statesById(plan->items());
        if (plan->items().size() != entries.size() || states.size() != entries.size() ||
            !std::all_of(entries.begin(), entries.end(), [&](const auto& e) { return states.contains(e.id()); })) {
            reject("receive plan does not match manifest");
        }
        // By each entry's place in the manifest.
        std::vector<AssetStatus> acks(entries.size(), AssetStatus::IO_ERROR);
        // The entries whose data goes out, in order: each is opened while the one before is judged.
        // What the plan acknowledges, finished entries and stored chunks, is reached from the start.
        for (const auto& entry : entries) {
            const auto& state = *states.at(entry.id());
            if (const auto result = state.result()) {
                validateResult(entry, *result);
            } else {
                validateChunks(entry, state.chunks());
                streamed_.push_back(&entry);
            }
        }
        if (const auto acknowledged = planBytes(plan->items()); acknowledged > 0) {
            recordPlan(*plan);
            reported_ = acknowledged;
            progress_(TransferProgress(reported_, processed_));
        }
        for (const auto& entry : entries) {
            const auto& state = *states.at(entry.id());
            if (const auto result = state.result()) {
                acks[placeOf(entry)] = result->status() == TransferItemStatus::VERIFIED ? AssetStatus::VERIFIED
                                                                                             : AssetStatus::IO_ERROR;
                done_ += result->bytes();
            } else {
                if (entry.kind() == TransferContentKind::FOLDER) {
                    reject("folder is missing its receive result");
                }
                Checkpoints checkpoints;
                for (const auto& checkpoint : state.chunks()) {
                    checkpoints.emplace(checkpoint.index(), checkpoint);
                }
                ++streaming_;
                Attempt attempt = sendEntry(entry, checkpoints);
                moved_ += attempt.sent;
                if (attempt.status == AssetStatus::CORRUPT && !attempt.aborted) {
                    attempt = sendEntry(entry, {});
                    moved_ += attempt.sent;
                }
                acks[placeOf(entry)] = attempt.status;
                done_ += attempt.read;
            }
            ++processed_;
            reported_ = std::max(reported_, done_);
            progress_(TransferProgress(reported_, processed_));
        }
        // The plan is read through: it goes before the completion, which is as large, comes in.
        decltype(states)().swap(states);
        plan = nullptr;
        planMessage.reset();
        auto finishedMessage = receiveTransfer(channel_, stop_);
        const auto* finished = dynamic_cast<const wire::TransferFinished*>(finishedMessage.get());
        if (finished == nullptr || finished->binding() != binding || finished->items().size() != entries.size() ||
            !namesEveryEntryOnce(finished->items())) {
            reject("invalid transfer completion");
        }
        for (const auto& item : finished->items()) {
            const auto& entry = *manifest_.findEntry(item.entryId());
            validateResult(entry, item);
            if ((item.status() == TransferItemStatus::VERIFIED) !=
                (acks[placeOf(entry)] == AssetStatus::VERIFIED)) {
                reject("completion contradicts entry acknowledgement");
            }
        }
        channel_.send(*wire::Bye::instance(), stop_);
        return TransferReport(takeItems(std::move(finishedMessage)), moved_);
    }

    // The completion's results, taken from it when this run holds the only reference to it, as the
    // channel hands over what it read: a large transfer's end then holds its results once.
    static std::vector<TransferItemResult> takeItems(std::shared_ptr<const wire::Msg> message) {
        const auto& finished = dynamic_cast<const wire::TransferFinished&>(*message);
        if (message.use_count() != 1) {
            return finished.items();
        }
        return std::move(const_cast<wire::TransferFinished&>(finished)).takeItems();
    }

    // The manifest's place of one of its own entries.
    std::size_t placeOf(const TransferEntry& entry) const {
        return static_cast<std::size_t>(&entry - manifest_.entries().data());
    }

    [[noreturn]] void reject(const std::string& message) { rejectTransfer(channel_, message, stop_); }

    // As many results as entries, each of an entry of the manifest and no entry twice.
    bool namesEveryEntryOnce(const std::vector<TransferItemResult>& items) const {
        std::vector<bool> named(manifest_.entries().size(), false);
        return items.size() == named.size() && std::all_of(items.begin(), items.end(), [&](const auto& item) {
                   const auto* entry = manifest_.findEntry(item.entryId());
                   if (entry == nullptr) {
                       return false;
                   }
                   const auto place = placeOf(*entry);
                   const bool first = !named[place];
                   named[place] = true;
                   return first;
               });
    }

    void validateChunks(const TransferEntry& entry, const std::vector<wire::TransferChunkCheckpoint>& chunks) {
        const auto size = entry.size();
        if (!size) {
            return;
        }
        for (const auto& checkpoint : chunks) {
            const std::int64_t offset = static_cast<std::int64_t>(checkpoint.index()) * kChunkSize;
            if (offset >= *size || checkpoint.size() != std::min(*size - offset, kChunkSize)) {
                reject("checkpoint exceeds entry size");
            }
        }
    }

    void validateResult(const TransferEntry& entry, const TransferItemResult& result) {
        const auto size = entry.size();
        const bool verified = result.status() == TransferItemStatus::VERIFIED;
        if (result.status() == TransferItemStatus::RETRYABLE || result.entryId() != entry.id() ||
            (size && result.bytes() > *size) || (size && verified && result.bytes() != *size) ||
            (verified && !result.savedPath())) {
            reject("invalid verified entry result");
        }
    }

    Attempt sendEntry(const TransferEntry& entry, const Checkpoints& checkpoints) {
        // An entry known to go in one short send has its reply read once it is sent.
        EntryReply reply(channel_, stop_, entry.size() && std::cmp_less(*entry.size(), kBesideFrom));
        try {
            return sendEntry(entry, checkpoints, reply);
        } catch (const session::TransportException&) {
            reply.explainFailedSend();
            throw;
        }
    }

    Attempt sendEntry(const TransferEntry& entry, const Checkpoints& checkpoints, EntryReply& reply) {
        Attempt attempt{AssetStatus::IO_ERROR, 0, 0};
        TransferFailure reason = TransferFailure::IO_ERROR;
        std::optional<wire::AssetEnd> end;
        try {
            end = streamEntry(entry, checkpoints, attempt, reply);
        } catch (const ProgressFailed& failed) {
            std::rethrow_exception(failed.failure);
        } catch (const runtime::CancelledError&) {
            throw;
        } catch (const ProtocolViolation&) {
            throw;
        } catch (const RemoteTransferError&) {
            throw;
        } catch (const session::TransportException&) {
            throw;
        } catch (const ContentAccessException& failure) {
            reason = abortReason(failure.reason());
        } catch (const std::exception&) {
            reason = TransferFailure::IO_ERROR;
        }
        if (end) {
            channel_.send(*end, stop_);
            openNext();
            attempt.status = result(entry.id(), reply);
            return attempt;
        }
        channel_.send(wire::TransferEntryAbort(entry.id(), reason), stop_);
        openNext();
        attempt.status = result(entry.id(), reply);
        if (attempt.status == AssetStatus::VERIFIED) {
            reject("aborted entry was reported verified");
        }
        attempt.aborted = true;
        return attempt;
    }

    // While the receiver judges an entry, the next one to stream is opened and its first chunk
    // read and hashed.
    void openNext() {
        if (streaming_ < streamed_.size()) {
            nextEntry_.start(source_, *streamed_[streaming_], stop_);
        }
    }

    // Reads the whole entry, sends the chunks the receiver lacks and builds the entry's end. While
    // one chunk is sealed and written by a thread of its own, the next has its two digests computed
    // and the one after it is read; a chunk counts as reached once the peer's transport has
    // acknowledged it. The reads and the digest stream have ended before the reader is closed.
    wire::AssetEnd streamEntry(const TransferEntry& entry, const Checkpoints& checkpoints, Attempt& attempt,
                               EntryReply& reply) {
        auto opened = nextEntry_.take(entry.id());
        auto reader = opened ? std::move(opened->reader) : source_.open(entry.id(), stop_);
        std::optional<wire::AssetEnd> end;
        try {
            auto whole = opened ? std::move(opened->whole) : crypto::Blake2b256Stream();
            auto firstDigest = opened ? std::move(opened->firstDigest) : std::vector<std::uint8_t>();
            ChunkSendBehind sending(channel_, stop_);
            // Content known to fit one chunk is read in line; anything larger one chunk ahead.
            ChunkReadAhead reading(
                *reader, chunkBufferLength(entry.size()), !entry.size() || *entry.size() > kChunkSize, stop_,
                opened ? std::optional<ChunkReadAhead::Read>(std::move(opened->first)) : std::nullopt);
            // The chunk under way is settled once its send has ended, before anything that comes later.
            const auto settle = [&] {
                if (auto sent = sending.finish()) {
                    reading.recycle(std::move(*sent).takeData());
                    sentUpTo(entry.id(), attempt.read, false);
                }
            };
            // Work beside the send: when it fails, the send and its report still come first.
            const auto beside = [&](auto&& work) {
                try {
                    return work();
                } catch (...) {
                    const auto failure = std::current_exception();
                    settle();
                    std::rethrow_exception(failure);
                }
            };
            std::int32_t index = 0;
            for (;;) {
                // The receiver has ended the transfer meanwhile: nothing more goes out.
                reply.check();
                // Storage of its own, read into once and moved into its message.
                auto chunk = beside([&] { return reading.next(); });
                auto& data = chunk.data;
                const auto filled = chunk.filled;
                if (filled.size == 0) {
                    break;
                }
                if (index == kLastChunkIndex + 1) {
                    settle();
                    throw ContentAccessException(ContentAccessFailure::IO_ERROR, "source exceeds chunk range");
                }
                auto digest = index == 0 && !firstDigest.empty()
                                  ? std::move(firstDigest)
                                  : beside([&] { return digestWhileFeeding(data, whole); });
                settle();
                const auto held = checkpoints.find(index);
                if (held != checkpoints.end() &&
                    (held->second.size() != filled.size || held->second.digest() != runtime::hex(digest))) {
                    throw ContentAccessException(ContentAccessFailure::SOURCE_CHANGED, "resumed source chunk changed");
                }
                attempt.read += filled.size;
                if (held != checkpoints.end()) {
                    reading.recycle(std::move(data));
                    sentUpTo(entry.id(), attempt.read, true);
                } else {
                    sending.start(wire::Chunk(entry.id(), index, std::move(data), std::move(digest)));
                    attempt.sent += filled.size;
                }
                ++index;
                if (filled.ended) {
                    break;
                }
            }
            settle();
            if (!checkpoints.empty() && checkpoints.rbegin()->first >= index) {
                throw ContentAccessException(ContentAccessFailure::SOURCE_CHANGED, "resumed source became shorter");
            }
            end.emplace(entry.id(), attempt.read, index, whole.finish());
        } catch (...) {
            closeAfterFailure(*reader, std::current_exception());
            throw;
        }
        reader->close();
        return std::move(*end);
    }

    // What the receiver's plan holds of each entry is reached already, also for an app started
    // again before this run ends.
    void recordPlan(const wire::TransferReady& plan) {
        transfers_.together(
            [&] {
                for (const auto& state : plan.items()) {
                    if (const auto bytes = planBytes(state); bytes > 0) {
                        entryReached_[placeOf(*manifest_.findEntry(state.entryId()))] = bytes;
                        transfers_.reached(jobId_, state.entryId(), bytes);
                    }
                }
            },
            store::Commit::WITH_NEXT_SYNC);
    }

    // What the entries reached since the last record, in one commit.
    void recordReached() {
        if (unrecorded_.empty()) {
            return;
        }
        transfers_.together(
            [&] {
                for (const auto& [entryId, bytes] : unrecorded_) {
                    transfers_.reached(jobId_, entryId, bytes);
                }
            },
            store::Commit::WITH_NEXT_SYNC);
        unrecorded_.clear();
        unrecordedBytes_ = 0;
    }

    void reportChunk(const std::string& entryId, std::int64_t read) {
        reported_ = std::max(reported_, done_ + read);
        try {
            // Recorded at least once a chunk's worth and when the run ends early, so that the app
            // started again shows what it reached, at worst one chunk less after a kill; small
            // files share a commit. A run that succeeds leaves the rest unrecorded: its entries'
            // results then stand for them. An entry sent once more from its start keeps what it
            // had reached.
            const auto& entry = *manifest_.findEntry(entryId);
            if (auto& reached = entryReached_[placeOf(entry)]; read > reached) {
                unrecordedBytes_ += read - reached;
                reached = read;
                unrecorded_[entry.id()] = read;
                if (unrecordedBytes_ >= kChunkSize) {
                    recordReached();
                }
            }
            progress_(TransferProgress(reported_, processed_, entryId));
        } catch (const runtime::CancelledError&) {
            throw;
        } catch (...) {
            throw ProgressFailed{std::current_exception()};
        }
    }

    // The chunk that ends at `read` bytes of the entry went out, or was stored already (`held`):
    // it counts once the peer's transport has acknowledged every byte written before it.
    void sentUpTo(const std::string& entryId, std::int64_t read, bool held) {
        // One reading of the transport serves both figures.
        const auto delivery = channel_.delivery();
        unacknowledged_.push_back({entryId, read, held ? 0 : delivery.written});
        countUpTo(delivery.acknowledged);
    }

    // Reports, in order, the chunks whose bytes the peer's transport has acknowledged: all of them
    // once the receiver has `answered` the entry, which it does only after reading it whole.
    void countAcknowledged(bool answered) {
        countUpTo(answered ? std::numeric_limits<std::int64_t>::max() : channel_.delivery().acknowledged);
    }

    void countUpTo(std::int64_t acknowledged) {
        while (!unacknowledged_.empty() && unacknowledged_.front().mark <= acknowledged) {
            const auto chunk = std::move(unacknowledged_.front());
            unacknowledged_.pop_front();
            reportChunk(chunk.entryId, chunk.read);
        }
    }

    AssetStatus result(const std::string& entryId, EntryReply& reply) {
        try {
            // The receiver may take long over the entry's end (a resumed file is read again whole),
            // while its transport acknowledges the last chunks within a round trip.
            while (!unacknowledged_.empty() && !reply.awaitFor(kAcknowledgementPoll)) {
                countAcknowledged(false);
            }
        } catch (const ProgressFailed& failed) {
            std::rethrow_exception(failed.failure);
        }
        const auto message = reply.take();
        const auto* verdict = dynamic_cast<const wire::AssetResult*>(message.get());
        if (verdict == nullptr || verdict->sourceKey() != entryId) {
            reject("unexpected entry result");
        }
        try {
            countAcknowledged(true);
        } catch (const ProgressFailed& failed) {
            std::rethrow_exception(failed.failure);
        }
        return verdict->status();
    }

    const TransferSource& source_;
    const TransferManifest manifest_;
    std::vector<const TransferEntry*> streamed_;
    std::size_t streaming_ = 0; // how many of streamed_ have begun; the next to open is streamed_[streaming_]
    EntryOpenAhead nextEntry_;
    wire::MessageChannel& channel_;
    const TransferSender::Progress& progress_;
    store::TransferStore& transfers_;
    const std::int64_t jobId_;
    // What each entry reached, by its place in the manifest.
    std::vector<std::int64_t> entryReached_ = std::vector<std::int64_t>(manifest_.entries().size());
    // Reached, not yet in the store, by the manifest's own ids, which outlive the run.
    std::map<std::string_view, std::int64_t> unrecorded_;
    // Chunks sent and not yet acknowledged, oldest first: each counts as reached once the channel's
    // acknowledged bytes reach its mark, what had been written when its send ended. One that is
    // only written may still be lost with the connection.
    struct Unacknowledged {
        std::string entryId;
        std::int64_t read;
        std::int64_t mark;
    };
    std::deque<Unacknowledged> unacknowledged_;
    std::int64_t unrecordedBytes_ = 0;
    const std::stop_token stop_;
    std::int64_t done_ = 0;
    std::int64_t reported_ = 0;
    std::int32_t processed_ = 0;
    std::int64_t moved_ = 0;
};

} // namespace

TransferReport TransferSender::send(const ApprovedTransfer& approved, const TransferSource& source, store::Store& store,
                                    const Progress& progress, std::stop_token stop) {
    requireSendGrant(approved, source);
    auto& transfers = store.transfers();
    const auto& content = source.content();
    // Only the row's id is kept: the row holds the stored manifest, as large as the one in hand.
    const auto jobId = transfers
                           .begin(content.manifest(), approved.remoteIdentity(), TransferDirection::SEND, std::nullopt,
                                  content.sources())
                           .id;
    transfers.approve(jobId, approved);
    transfers.state(jobId, TransferJobState::TRANSFERRING);
    try {
        requireSendGrant(approved, source);
        auto report = SendRun(approved, source, progress, transfers, jobId, std::move(stop)).run();
        // One commit for all of them: a thousand small files must not cost a thousand log syncs.
        transfers.together([&] {
            for (const auto& item : report.items()) {
                if (const auto& savedPath = item.savedPath()) {
                    transfers.path(jobId, item.entryId(), *savedPath);
                }
                transfers.result(jobId, item);
            }
        });
        transfers.state(jobId, TransferJobState::COMPLETED);
        return report;
    } catch (...) {
        const auto failure = std::current_exception();
        try {
            // A job cancelled or paused by its user meanwhile keeps that state.
            if (!transfers.settled(jobId)) {
                if (isTransferCancelled(failure)) {
                    transfers.state(jobId, TransferJobState::CANCELLED);
                } else {
                    transfers.state(jobId, TransferJobState::PAUSED, TransferPauseReason::NETWORK);
                }
            }
        } catch (const std::exception&) {
            runtime::attachSuppressed(failure, std::current_exception());
        }
        std::rethrow_exception(failure);
    }
}

} // namespace tandrel::transfer
