/*
 * Sends a source's assets over a message channel and counts how each one ended. One AssetRun per
 * call holds the counters: it lists the source, offers a batch, checks the reply, handles that
 * batch's assets one after another, and says Bye after the last batch. An offer, an asset's end
 * and an abort are each followed by reading the answer, so the order of sends and reads cannot be
 * changed on its own. Source failures are wrapped as SourceFailure to tell them from channel
 * failures, because only they are confined to a single asset.
 */
#include "transfer/stream/Sender.h"

#include "crypto/Blake2b256Stream.h"
#include "runtime/CancelledError.h"
#include "runtime/Failure.h"
#include "transfer/stream/ChunkBitmap.h"
#include "transfer/stream/ChunkStreaming.h"
#include "transfer/stream/DataPhase.h"
#include "wire/AssetAbort.h"
#include "wire/AssetEnd.h"
#include "wire/AssetResult.h"
#include "wire/Bye.h"
#include "wire/Chunk.h"
#include "wire/Offer.h"
#include "wire/OfferReply.h"

#include <algorithm>
#include <limits>

namespace tandrel::transfer {
namespace {

using wire::AssetStatus;
using wire::DecisionKind;

// The most chunks one asset may have: indices run from 0 to 2,147,483,646.
constexpr std::int64_t kMaxChunks = std::int64_t{kLastChunkIndex} + 1;

// The source failed while one asset was streamed; only that asset is given up.
class SourceFailure : public runtime::Failure {
public:
    explicit SourceFailure(std::exception_ptr cause) : Failure("asset source failed", std::move(cause)) {}
    std::string_view typeName() const noexcept override { return "SourceFailure"; }
};

// Runs `step` on the source; its failures, a cancellation excepted, become SourceFailure.
template <class Step> auto onSource(Step&& step) {
    // The order of the handlers matters. A cancellation must pass unchanged so that it ends the
    // whole send, and a SourceFailure must not be wrapped twice: streamAsset calls onSource around
    // a SourceReader, whose read goes through onSource as well.
    try {
        return step();
    } catch (const runtime::CancelledError&) {
        throw;
    } catch (const SourceFailure&) {
        throw;
    } catch (const std::exception&) {
        throw SourceFailure(std::current_exception());
    }
}

// A reader whose failures are source failures.
class SourceReader final : public AssetReader {
public:
    explicit SourceReader(std::unique_ptr<AssetReader> reader) : reader_(std::move(reader)) {}

    std::int32_t read(std::span<std::uint8_t> buffer, std::int32_t offset, std::int32_t length,
                      std::stop_token stop) override {
        return onSource([&] { return reader_->read(buffer, offset, length, stop); });
    }
    void close() override {
        onSource([&] { reader_->close(); });
    }

private:
    std::unique_ptr<AssetReader> reader_;
};

// How one pass over an asset ended. The bytes count even when the pass failed, and sourceFailed
// keeps decideAsset from repeating a pass that the source itself broke off.
struct Attempt {
    AssetStatus status;
    std::int64_t bytes;
    bool sourceFailed = false;
};

std::optional<std::int64_t> totalBytesOf(const std::vector<wire::AssetMeta>& assets) {
    std::int64_t total = 0;
    for (const auto& asset : assets) {
        const auto size = asset.size();
        // Each size is compared with the room left before it is added, so the signed sum cannot
        // overflow. An empty list gives 0, not an absent total.
        if (!size || *size < 0 || *size > std::numeric_limits<std::int64_t>::max() - total) {
            return std::nullopt;
        }
        total += *size;
    }
    return total;
}

// The state of one send. Channel, source and callback are held by reference and must outlive the
// run.
class AssetRun {
public:
    AssetRun(wire::MessageChannel& channel, AssetSource& source, const Sender::Progress& progress, std::stop_token stop)
        : channel_(channel), source_(source), progress_(progress), stop_(std::move(stop)) {}

    TransferStats run() {
        const auto assets = source_.list(stop_);
        // The cap touches only the reported count; the loop below still goes through the whole
        // list.
        totalAssets_ = static_cast<std::int32_t>(std::min<std::size_t>(assets.size(), kMaxAssetCount));
        totalBytes_ = totalBytesOf(assets);
        publish();
        // With 1,200 assets the offers hold 500, 500 and 200. An empty list sends no offer, only
        // Bye.
        for (std::size_t start = 0; start < assets.size(); start += Sender::kBatchSize) {
            const auto end = std::min(assets.size(), start + Sender::kBatchSize);
            sendBatch(std::vector<wire::AssetMeta>(assets.begin() + static_cast<std::ptrdiff_t>(start),
                                                   assets.begin() + static_cast<std::ptrdiff_t>(end)));
        }
        channel_.send(*wire::Bye::instance(), stop_);
        return stats_;
    }

private:
    // SendProgress counts assets in 32 bits.
    static constexpr std::size_t kMaxAssetCount = std::numeric_limits<std::int32_t>::max();

    [[noreturn]] void reject(const std::string& message) { rejectTransfer(channel_, message, stop_); }

    void sendBatch(const std::vector<wire::AssetMeta>& batch) {
        // The whole batch is checked before it is offered. An asset of unknown size passes here;
        // streamAsset applies the index limit to it while reading.
        for (const auto& asset : batch) {
            if (const auto size = asset.size(); size && (*size < 0 || chunkCount(*size) > kMaxChunks)) {
                reject("invalid source size");
            }
        }
        channel_.send(wire::Offer(batch), stop_);
        const auto answer = receiveTransfer(channel_, stop_);
        const auto* reply = dynamic_cast<const wire::OfferReply*>(answer.get());
        // Assets and decisions are paired by position below, so the keys must agree in order. The
        // sizes are compared first because std::equal reads as many reply items as the batch has.
        if (reply == nullptr || reply->items().size() != batch.size() ||
            !std::equal(batch.begin(), batch.end(), reply->items().begin(),
                        [](const auto& asset, const auto& item) { return asset.sourceKey() == item.sourceKey(); })) {
            reject("offer reply does not match the offer");
        }
        for (std::size_t i = 0; i < batch.size(); ++i) {
            decideAsset(batch[i], reply->items()[i]);
            publish();
        }
    }

    void decideAsset(const wire::AssetMeta& asset, const wire::Decision& decision) {
        validateDecision(asset, decision);
        switch (decision.kind()) {
        case DecisionKind::SKIP:
            stats_ = stats_.withSkipped(stats_.skipped() + 1);
            return;
        case DecisionKind::REJECT_NO_SPACE:
            stats_ = stats_.withFailed(stats_.failed() + 1);
            return;
        case DecisionKind::NEW:
        case DecisionKind::RESUME:
            break;
        }
        // A NEW decision carries no bitmap, so the empty one makes streamAsset send every chunk.
        std::vector<std::uint8_t> bitmap = decision.haveChunks().value_or(std::vector<std::uint8_t>());
        // At most two passes. A CORRUPT verdict on the first clears the bitmap, so the second
        // sends everything; a second CORRUPT counts as failed. The bytes of both are added, the
        // asset only once: a resumed pass of 2,000 bytes and a full one of 10,000 add 12,000.
        for (int attemptNumber = 0;; ++attemptNumber) {
            publish(asset);
            const auto attempt = sendAsset(asset, bitmap);
            stats_ = stats_.withBytes(stats_.bytes() + attempt.bytes);
            if (attempt.status == AssetStatus::CORRUPT && !attempt.sourceFailed && attemptNumber == 0) {
                bitmap.clear();
                continue;
            }
            if (attempt.status == AssetStatus::VERIFIED) {
                stats_ = stats_.withSent(stats_.sent() + 1);
            } else {
                stats_ = stats_.withFailed(stats_.failed() + 1);
            }
            return;
        }
    }

    void validateDecision(const wire::AssetMeta& asset, const wire::Decision& decision) {
        const auto& have = decision.haveChunks();
        if (decision.kind() != DecisionKind::RESUME) {
            if (have) {
                reject("unexpected resume bitmap");
            }
            return;
        }
        // A resume must bring a bitmap, which may be empty but may not end in a zero byte. With a
        // known size of 3 chunks, the highest index it may mark is 2; with an unknown size that
        // check waits for the end of streamAsset.
        if (!have || (!have->empty() && have->back() == 0) ||
            (asset.size() && ChunkBitmap::highest(*have) >= chunkCount(*asset.size()))) {
            reject("invalid resume bitmap");
        }
    }

    Attempt sendAsset(const wire::AssetMeta& asset, const std::vector<std::uint8_t>& bitmap) {
        // Filled in by reference, so the count of bytes already sent survives an exception from
        // streamAsset.
        std::int64_t sent = 0;
        std::optional<wire::AssetEnd> end;
        try {
            SourceReader reader(onSource([&] { return source_.open(asset, stop_); }));
            try {
                end = streamAsset(asset, bitmap, reader, sent);
            } catch (...) {
                closeAfterFailure(reader, std::current_exception());
                throw;
            }
            // Closed before the asset's end is sent, so that a failing close can still turn into
            // an abort.
            reader.close();
        } catch (const SourceFailure&) {
            // The abort is answered with a result too. It has to be read here, or it would be
            // taken for the answer to the next message.
            channel_.send(wire::AssetAbort(asset.sourceKey()), stop_);
            const auto status = readResult(asset.sourceKey());
            if (status == AssetStatus::VERIFIED) {
                reject("aborted asset cannot be verified");
            }
            return {status, sent, true};
        }
        channel_.send(*end, stop_);
        publish(asset, end->totalSize(), sent, true);
        return {readResult(asset.sourceKey()), sent, false};
    }

    // Reads the whole asset, sends the chunks the bitmap lacks and builds the asset's end. The
    // digest stream is released before the caller closes the reader.
    wire::AssetEnd streamAsset(const wire::AssetMeta& asset, const std::vector<std::uint8_t>& bitmap,
                               SourceReader& reader, std::int64_t& sent) {
        // This digest covers the whole asset, including chunks the receiver already has, which is
        // why a resumed asset is still read from its start.
        crypto::Blake2b256Stream whole;
        std::vector<std::uint8_t> buffer(chunkBufferLength(asset.size()));
        std::int32_t index = 0;
        std::int64_t read = 0;
        for (;;) {
            const auto filled = onSource([&] { return fillChunk(reader, buffer, stop_); });
            // Reached by an empty asset, which ends with 0 chunks, and by a source whose end shows
            // only after its last full chunk.
            if (filled.size == 0) {
                break;
            }
            // Tested only when there is data for a further chunk, so an asset that ends exactly at
            // the last index still passes.
            if (index == kLastChunkIndex + 1) {
                reject("source exceeds chunk index range");
            }
            std::vector<std::uint8_t> data(buffer.begin(), buffer.begin() + filled.size);
            read += filled.size;
            if (ChunkBitmap::contains(bitmap, index)) {
                whole.update(data);
            } else {
                // A statement of its own, because data is moved into the message next; within one
                // call the move could come before the digest.
                auto digest = digestWhileFeeding(data, whole);
                channel_.send(wire::Chunk(asset.sourceKey(), index, std::move(data), std::move(digest)), stop_);
                sent += filled.size;
            }
            publish(asset, read, sent);
            ++index;
            if (filled.ended) {
                break;
            }
        }
        // Catches marked chunks beyond the real end, which validateDecision cannot see when the
        // size is unknown or the source turns out shorter than declared.
        if (ChunkBitmap::highest(bitmap) >= index) {
            reject("resume bitmap exceeds source length");
        }
        return wire::AssetEnd(asset.sourceKey(), read, index, whole.finish());
    }

    AssetStatus readResult(const std::string& sourceKey) {
        const auto message = receiveTransfer(channel_, stop_);
        const auto* result = dynamic_cast<const wire::AssetResult*>(message.get());
        if (result == nullptr || result->sourceKey() != sourceKey) {
            reject("unexpected asset result");
        }
        return result->status();
    }

    void publish(const std::optional<wire::AssetMeta>& asset = std::nullopt, std::int64_t readBytes = 0,
                 std::int64_t sentInAttempt = 0, bool verifying = false) {
        // The bytes of the running pass are added to the snapshot only; decideAsset adds them to
        // stats_ once the pass is over. With 5,000 counted and 300 sent, the snapshot shows 5,300
        // while stats_ stays at 5,000.
        progress_(SendProgress(totalAssets_, totalBytes_, stats_.withBytes(stats_.bytes() + sentInAttempt), asset,
                               readBytes, verifying));
    }

    wire::MessageChannel& channel_;
    AssetSource& source_;
    const Sender::Progress& progress_;
    const std::stop_token stop_;
    std::int32_t totalAssets_ = 0;
    std::optional<std::int64_t> totalBytes_;
    TransferStats stats_{0, 0, 0, 0};
};

} // namespace

TransferStats Sender::send(wire::MessageChannel& channel, AssetSource& source, const Progress& progress,
                           std::stop_token stop) {
    return AssetRun(channel, source, progress, std::move(stop)).run();
}

} // namespace tandrel::transfer
