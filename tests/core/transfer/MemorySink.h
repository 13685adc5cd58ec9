/*
 * Stands in for the receiving store of a transfer, keeping everything in maps keyed by entry id.
 * The expected order is authorize, prepare to learn what is already held, writeChunk for the
 * missing pieces, then complete or fail for each entry. Completing compares the assembled bytes
 * with the announced size and digest, and either records a verified result or drops the data. One
 * mutex serialises access to the maps, while a separate counter notices callers that overlap.
 * Tests seed earlier state beforehand and inspect bytes, indices, failures and counters
 * afterwards.
 */
#pragma once

#include "crypto/Blake2b.h"
#include "runtime/Text.h"
#include "transfer/stream/ApprovedTransfer.h"
#include "transfer/stream/DataPhase.h"
#include "transfer/stream/TransferSink.h"
#include "transfer/stream/TransferStorageException.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::transfer::test {

// A receive sink in memory: each entry's bytes and checkpoints, checked against its size and
// digest at its end. A test can give it chunks or results from an earlier run, and make a write
// fail as a full disk does.
class MemorySink final : public TransferSink {
public:
    MemorySink(TransferManifest manifest, device::DeviceIdentity sender)
        : manifest_(std::move(manifest)), sender_(std::move(sender)) {}

    // Something stored by an earlier run.
    void holdChunk(const std::string& entryId, std::int32_t index, std::vector<std::uint8_t> data) {
        std::lock_guard lock(mutex_);
        // Goes straight to store, so it needs no grant and the index does not appear in written().
        store(entryId, index, data);
    }
    void holdResult(TransferItemResult result) {
        std::lock_guard lock(mutex_);
        results_.insert_or_assign(result.entryId(), std::move(result));
    }
    // writeChunk of this entry fails with NO_SPACE, from the chunk `fromIndex` on.
    void fillDiskAt(const std::string& entryId, std::int32_t fromIndex = 0) {
        // Only one entry can be full at a time; a second call replaces the first.
        std::lock_guard lock(mutex_);
        fullFor_ = entryId;
        fullFrom_ = fromIndex;
    }

    TransferManifest manifest() const override { return manifest_; }
    device::DeviceIdentity sender() const override { return sender_; }
    std::string location(std::stop_token) override { return "/memory"; }

    void authorize(const ApprovedTransfer& approved, std::stop_token) override {
        approved.validate(sender_, manifest_);
        std::lock_guard lock(mutex_);
        // Reached only if validate returned, so a grant it rejects by throwing leaves the earlier
        // state as it was.
        grant_.emplace(approved);
    }

    std::vector<wire::TransferEntryState> prepare(std::stop_token) override {
        std::lock_guard lock(mutex_);
        std::vector<wire::TransferEntryState> plan;
        for (const auto& entry : manifest_.entries()) {
            // Folders have no bytes to receive, so they count as verified with size 0 as soon as
            // the plan is made.
            if (entry.kind() == TransferContentKind::FOLDER) {
                results_.insert_or_assign(
                    entry.id(), TransferItemResult(entry.id(), TransferItemStatus::VERIFIED, 0, entry.relativePath()));
            }
            // A recorded result wins over held chunks, and that includes a failed one: such an
            // entry is reported as finished with its failure.
            if (const auto result = results_.find(entry.id()); result != results_.end()) {
                plan.emplace_back(entry.id(), result->second);
                continue;
            }
            std::vector<wire::TransferChunkCheckpoint> held;
            // An entry with nothing stored gives an empty list. The inner map is ordered, so
            // checkpoints come out by ascending index whatever order the chunks arrived in.
            for (const auto& [index, checkpoint] : checkpoints_[entry.id()]) {
                held.push_back(checkpoint);
            }
            plan.emplace_back(entry.id(), std::move(held));
        }
        return plan;
    }

    void writeChunk(const std::string& entryId, std::int32_t index, std::span<const std::uint8_t> data,
                    std::span<const std::uint8_t>, std::stop_token) override {
        // Declared before the lock and so destroyed after it: the call counts as running while it
        // waits for the mutex and until it returns.
        const Call call(*this);
        std::lock_guard lock(mutex_);
        // authorize must have run before this, since grant_ is empty until then.
        grant_->validateArrived(sender_, manifest_);
        // An unset fullFor_ equals no id. With fromIndex 2, chunks 0 and 1 are stored and 2
        // onwards throw, before any data or index is recorded.
        if (fullFor_ == entryId && index >= fullFrom_) {
            throw TransferStorageException(TransferFailure::NO_SPACE, "volume is full");
        }
        store(entryId, index, data);
        written_[entryId].push_back(index);
    }

    TransferItemResult complete(const std::string& entryId, std::int64_t size, std::span<const std::uint8_t> digest,
                                std::stop_token) override {
        const Call call(*this);
        std::lock_guard lock(mutex_);
        grant_->validate(sender_, manifest_);
        // An entry that received no chunks gets an empty vector here, so an empty file completes
        // with size 0 and the digest of no bytes.
        const auto& bytes = data_[entryId];
        const auto stored = crypto::Blake2b::hash256(bytes);
        // The four-iterator form of equal also compares lengths, so a digest of the wrong length
        // is a mismatch and is not read past its end.
        if (static_cast<std::int64_t>(bytes.size()) != size ||
            !std::equal(stored.begin(), stored.end(), digest.begin(), digest.end())) {
            // Corrupt data is reported through the returned result, not by an exception.
            return discard(entryId, TransferFailure::CORRUPT);
        }
        // The entry must be in the manifest, as its relative path is taken from there.
        TransferItemResult result(entryId, TransferItemStatus::VERIFIED, size,
                                  manifest_.findEntry(entryId)->relativePath());
        results_.insert_or_assign(entryId, result);
        return result;
    }

    TransferItemResult fail(const std::string& entryId, TransferFailure failure, std::stop_token) override {
        const Call call(*this);
        std::lock_guard lock(mutex_);
        // No grant is consulted, so an entry can be failed even before authorize.
        return discard(entryId, failure);
    }

    std::vector<TransferItemResult> results(std::stop_token) override {
        std::lock_guard lock(mutex_);
        std::vector<TransferItemResult> all;
        // Walking the manifest gives its order, not the map's order by id, and leaves out entries
        // that have no result yet.
        for (const auto& entry : manifest_.entries()) {
            if (const auto found = results_.find(entry.id()); found != results_.end()) {
                all.push_back(found->second);
            }
        }
        return all;
    }

    void pause() override {
        const Call call(*this);
        std::lock_guard lock(mutex_);
        ++pauses;
    }
    void cancel() override {
        // No Call is made here, so a cancel that arrives during a write is not counted as an
        // overlap.
        std::lock_guard lock(mutex_);
        ++cancels;
    }

    std::vector<std::uint8_t> bytes(const std::string& entryId) {
        std::lock_guard lock(mutex_);
        // Returns a copy, which is empty for an entry that has no data or whose data was
        // discarded.
        return data_[entryId];
    }
    // The chunk indices written in this run, in order.
    std::vector<std::int32_t> written(const std::string& entryId) {
        std::lock_guard lock(mutex_);
        return written_[entryId];
    }
    // Every failure an entry was failed with, in order.
    std::vector<TransferFailure> failures(const std::string& entryId) {
        std::lock_guard lock(mutex_);
        return failures_[entryId];
    }

    // Plain integers changed under the mutex but read by tests without it, so read them once the
    // calls have finished.
    int pauses = 0;
    int cancels = 0;
    // Calls that began while another call that writes was still running: a sink is called one
    // operation at a time.
    std::atomic<int> overlaps{0};

private:
    // Counts a write, completion, failure or pause that runs beside another, before the lock
    // would serialise them.
    struct Call {
        explicit Call(MemorySink& sink) : sink_(sink) {
            // fetch_add returns the count before this call: the first caller sees 0, and a second
            // one beside it sees 1 and adds one overlap.
            if (sink_.active_.fetch_add(1) != 0) {
                ++sink_.overlaps;
            }
        }
        ~Call() { sink_.active_.fetch_sub(1); }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        MemorySink& sink_;
    };

    // The caller must already hold mutex_, which cannot be locked twice by one thread; the same
    // goes for discard.
    void store(const std::string& entryId, std::int32_t index, std::span<const std::uint8_t> data) {
        auto& bytes = data_[entryId];
        // Both factors are widened first, so the product is not limited to 32 bits. The position
        // assumes that each earlier chunk is kChunkSize long.
        const auto offset = static_cast<std::size_t>(index) * static_cast<std::size_t>(kChunkSize);
        // Only ever grows, so chunks may come in any order. If chunk 1 arrives first with 10
        // bytes, the vector holds kChunkSize zeros and then those 10 until chunk 0 fills the
        // front.
        bytes.resize(std::max(bytes.size(), offset + data.size()));
        std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        // Writing an index again replaces its checkpoint, whose length and hash cover this chunk
        // alone.
        checkpoints_[entryId].insert_or_assign(
            index, wire::TransferChunkCheckpoint(index, static_cast<std::int32_t>(data.size()),
                                                 runtime::hex(crypto::Blake2b::hash256(data))));
    }

    TransferItemResult discard(const std::string& entryId, TransferFailure failure) {
        // With bytes and checkpoints gone, nothing of the entry can be resumed. The indices in
        // written_ stay, and failures_ collects each failure while results_ keeps just the latest
        // result.
        data_.erase(entryId);
        checkpoints_.erase(entryId);
        failures_[entryId].push_back(failure);
        TransferItemResult result(entryId, TransferItemStatus::FAILED, 0, std::nullopt, failure);
        results_.insert_or_assign(entryId, result);
        return result;
    }

    TransferManifest manifest_;
    device::DeviceIdentity sender_;
    // Guards the members below except active_; manifest_ and sender_ do not change after
    // construction and are read without it.
    std::mutex mutex_;
    std::optional<ApprovedTransfer> grant_;
    std::optional<std::string> fullFor_;
    std::int32_t fullFrom_ = 0;
    std::atomic<int> active_{0};
    std::map<std::string, std::vector<std::uint8_t>> data_;
    std::map<std::string, std::map<std::int32_t, wire::TransferChunkCheckpoint>> checkpoints_;
    std::map<std::string, TransferItemResult> results_;
    std::map<std::string, std::vector<std::int32_t>> written_;
    std::map<std::string, std::vector<TransferFailure>> failures_;
};

} // namespace tandrel::transfer::test
