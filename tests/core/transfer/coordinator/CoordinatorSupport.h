#pragma once

#include "core/session/DeviceStack.h"
#include "core/session/Eventually.h"
#include "core/transfer/MemoryContent.h"
#include "core/transfer/MemorySink.h"
#include "core/transfer/TransferTestSupport.h"

#include "runtime/CancelledError.h"
#include "runtime/ManualClock.h"
#include "runtime/SystemClock.h"
#include "transfer/coordinator/DefaultTransferCoordinator.h"
#include "transfer/model/ContentManifestBuilder.h"
#include "transfer/model/TransferApproval.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tandrel::transfer::test {

using session::testing::eventually;

// Receive sinks in memory, one per transfer id, so that a resumed receive finds what an earlier
// run stored.
// A receive sink that hands every call to `inner`: a test's sink overrides only the step it watches.
class ForwardingSink : public TransferSink {
public:
    explicit ForwardingSink(std::shared_ptr<TransferSink> inner) : inner_(std::move(inner)) {}

    TransferManifest manifest() const override { return inner_->manifest(); }
    device::DeviceIdentity sender() const override { return inner_->sender(); }
    std::string location(std::stop_token stop) override { return inner_->location(std::move(stop)); }
    void authorize(const ApprovedTransfer& approved, std::stop_token stop) override {
        inner_->authorize(approved, std::move(stop));
    }
    std::vector<wire::TransferEntryState> prepare(std::stop_token stop) override {
        return inner_->prepare(std::move(stop));
    }
    void writeChunk(const std::string& entryId, std::int32_t index, std::span<const std::uint8_t> data,
                    std::span<const std::uint8_t> digest, std::stop_token stop) override {
        inner_->writeChunk(entryId, index, data, digest, std::move(stop));
    }
    TransferItemResult complete(const std::string& entryId, std::int64_t size, std::span<const std::uint8_t> digest,
                                std::stop_token stop) override {
        return inner_->complete(entryId, size, digest, std::move(stop));
    }
    TransferItemResult fail(const std::string& entryId, TransferFailure failure, std::stop_token stop) override {
        return inner_->fail(entryId, failure, std::move(stop));
    }
    std::vector<TransferItemResult> results(std::stop_token stop) override { return inner_->results(std::move(stop)); }
    void pause() override { inner_->pause(); }
    void cancel() override { inner_->cancel(); }

private:
    const std::shared_ptr<TransferSink> inner_;
};

class SinkBank {
public:
    DefaultTransferCoordinator::SinkFactory factory() {
        return [this](const TransferManifest& manifest, const device::DeviceIdentity& sender, const std::string&) {
            std::lock_guard lock(mutex_);
            auto& sink = sinks_[manifest.transferId()];
            if (!sink) {
                sink = std::make_shared<MemorySink>(manifest, sender);
            }
            return sink;
        };
    }

    // The sink of that transfer id, or null before the first one is made.
    std::shared_ptr<MemorySink> of(const std::string& transferId) {
        std::lock_guard lock(mutex_);
        const auto found = sinks_.find(transferId);
        return found == sinks_.end() ? nullptr : found->second;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<MemorySink>> sinks_;
};

// A peer's approval of a transfer in a trust epoch, as an earlier data phase recorded it.
class EarlierApproval final : public TransferApproval {
public:
    EarlierApproval(device::DeviceIdentity remote, TransferDirection direction, std::int64_t epoch)
        : remote_(std::move(remote)), direction_(direction), epoch_(epoch) {}

    const device::DeviceIdentity& remoteIdentity() const noexcept override { return remote_; }
    TransferDirection direction() const noexcept override { return direction_; }
    std::int64_t trustEpoch() const noexcept override { return epoch_; }
    void validate(const device::DeviceIdentity&, const TransferManifest&) const override {}
    bool liveFor(const device::DeviceIdentity&, std::string_view, std::string_view) const override { return true; }

private:
    device::DeviceIdentity remote_;
    TransferDirection direction_;
    std::int64_t epoch_;
};

// Content whose data phase can be held: the n-th opening of any item (counting the preflight's
// openings) waits until the test lets it go or the reading is cancelled.
class GatedContent final : public ContentReader {
public:
    explicit GatedContent(std::shared_ptr<ContentReader> content) : content_(std::move(content)) {}

    // Openings from this one on wait; 0 lets every opening through. Moved later, it lets the
    // openings before it go.
    void holdFrom(int opening) {
        std::lock_guard lock(mutex_);
        holdFrom_ = opening;
        changed_.notify_all();
    }
    void release() {
        std::lock_guard lock(mutex_);
        holdFrom_ = 0;
        changed_.notify_all();
    }
    bool holding() {
        std::lock_guard lock(mutex_);
        return held_ > 0;
    }
    int openings() {
        std::lock_guard lock(mutex_);
        return openings_;
    }

    ContentReference retain(const ContentReference& reference, std::stop_token stop) override {
        return content_->retain(reference, stop);
    }
    std::unique_ptr<AssetReader> open(const ContentReference& reference, std::stop_token stop) override {
        {
            std::unique_lock lock(mutex_);
            const int opening = ++openings_;
            if (holdFrom_ != 0 && opening >= holdFrom_) {
                ++held_;
                const bool released =
                    changed_.wait(lock, stop, [this, opening] { return holdFrom_ == 0 || opening < holdFrom_; });
                --held_;
                if (!released) {
                    throw runtime::CancelledError();
                }
            }
        }
        return content_->open(reference, stop);
    }

private:
    std::shared_ptr<ContentReader> content_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    int openings_ = 0;
    int holdFrom_ = 0;
    int held_ = 0;
};

// A selection of files held in `content`, each of the given size, under a fresh transfer id.
inline SelectedContent selection(MemoryContent& content, const std::vector<std::size_t>& sizes,
                                 std::string transferId = newTransferId()) {
    ContentManifestBuilder builder(transferId);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string token = "mem:" + transferId + ":" + std::to_string(i);
        content.put(token, pattern(sizes[i], static_cast<std::uint8_t>(i)));
        builder.add("file" + std::to_string(i) + ".bin", TransferContentKind::FILE, static_cast<std::int64_t>(sizes[i]),
                    ContentReference(token));
    }
    return builder.build();
}

// A selection of one-byte files held in `content` whose transfer request is exactly `bytes` long
// (see mediaTypesForRequestOf), under a fresh transfer id.
inline SelectedContent selectionOfRequestSize(MemoryContent& content, std::size_t bytes) {
    const std::string transferId = newTransferId();
    const auto build = [&](const std::vector<std::string>& types) {
        ContentManifestBuilder builder(transferId);
        for (std::size_t i = 0; i < types.size(); ++i) {
            const std::string token = "mem:" + transferId + ":" + std::to_string(i);
            content.put(token, pattern(1, static_cast<std::uint8_t>(i)));
            // Numbered to sort as they were added: the results come in the manifest's order.
            const std::string number = std::to_string(i);
            builder.add("file" + std::string(4 - number.size(), '0') + number + ".bin", TransferContentKind::FILE, 1,
                        ContentReference(token), std::nullopt, types[i]);
        }
        return builder.build();
    };
    return build(mediaTypesForRequestOf(bytes, [&](const auto& types) { return build(types).manifest(); }));
}

// The job of that id in the coordinator's published list, once `predicate` holds for it (ten
// seconds of real time at most); null when it never did.
inline std::optional<TransferJob> awaitJob(DefaultTransferCoordinator& coordinator, const std::string& id,
                                           const std::function<bool(const TransferJob&)>& predicate) {
    static runtime::SystemClock realTime;
    const auto list = coordinator.jobs().waitFor(
        [&](const TransferJobList& jobs) {
            const auto* job = jobs.find(id);
            return job != nullptr && predicate(*job);
        },
        {}, runtime::Deadline::after(realTime, 10'000));
    if (!list) {
        return std::nullopt;
    }
    return *list->find(id);
}

inline std::function<bool(const TransferJob&)> inState(TransferJobState state) {
    return [state](const TransferJob& job) { return job.state() == state; };
}

inline std::function<bool(const TransferJob&)> pausedFor(TransferPauseReason reason) {
    return [reason](const TransferJob& job) {
        return job.state() == TransferJobState::PAUSED && job.pauseReason() == reason;
    };
}

// The job as it stands now; fails the test when it is unknown.
inline TransferJob jobOf(DefaultTransferCoordinator& coordinator, const std::string& id) {
    const auto list = coordinator.jobs().value();
    const auto* job = list.find(id);
    if (job == nullptr) {
        ADD_FAILURE() << "no job " << id;
        throw std::logic_error("no such job");
    }
    return *job;
}

} // namespace tandrel::transfer::test
