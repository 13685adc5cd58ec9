#pragma once

#include "transfer/files/IosFileFailure.h"
#include "transfer/stream/ApprovedTransfer.h"
#include "transfer/stream/TransferSink.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tandrel::transfer::test {

// What a test does to the receive sinks of a stack: it holds one operation as it begins, so the
// test can end the connection, forget the sender, fill the disk or cancel at exactly that point;
// it counts the operations; and it answers the sinks' free-space query, which a preparation makes
// for every file it plans and which can be held too (FREE_SPACE), in the middle of the preparation.
// A hold lasts until it is released, the operation is cancelled, or a minute has passed.
class SinkScript {
public:
    enum class Step { PREPARE, WRITE_CHUNK, COMPLETE, RESULTS, FREE_SPACE };

    // From its `call`-th call on, counted from now, `step` waits as it begins until released.
    void hold(Step step, int call = 1) {
        std::lock_guard lock(mutex_);
        held_ = step;
        holdAt_ = calls_[step] + call;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_.reset();
        changed_.notify_all();
    }
    bool holding() {
        std::lock_guard lock(mutex_);
        return waiting_ > 0;
    }
    int calls(Step step) {
        std::lock_guard lock(mutex_);
        return calls_[step];
    }

    // The next call of `step` fails with `failure` as it begins (once released, if it is held).
    void failNext(Step step, std::exception_ptr failure) {
        std::lock_guard lock(mutex_);
        failures_[step] = std::move(failure);
    }

    // Run by the sink as `step` begins. A cancelled receive goes on into the operation, which
    // meets the cancellation itself.
    void begin(Step step, const std::stop_token& stop) {
        std::unique_lock lock(mutex_);
        const int call = ++calls_[step];
        if (held_ == step && call >= holdAt_) {
            ++waiting_;
            changed_.notify_all();
            changed_.wait_for(lock, stop, std::chrono::minutes(1), [&] { return held_ != step; });
            --waiting_;
        }
        if (const auto failing = failures_.find(step); failing != failures_.end()) {
            const auto failure = failing->second;
            failures_.erase(failing);
            lock.unlock();
            std::rethrow_exception(failure);
        }
    }

    void authorized(const ApprovedTransfer& grant) {
        std::lock_guard lock(mutex_);
        grant_ = grant;
    }
    // The grant of the receive under way, once it has one.
    std::optional<ApprovedTransfer> grant() {
        std::lock_guard lock(mutex_);
        return grant_;
    }
    // Ends the connection of the receive under way, as a cut link ends it for the receiver.
    void endConnection() { grant()->channel().close(); }

    // The disk fills up, or its free space can no longer be read.
    void setFreeSpace(std::int64_t bytes) {
        std::lock_guard lock(mutex_);
        free_ = bytes;
    }
    void failFreeSpace() {
        std::lock_guard lock(mutex_);
        free_.reset();
    }
    std::int64_t freeSpace() {
        begin(Step::FREE_SPACE, {});
        std::lock_guard lock(mutex_);
        if (!free_) {
            throw IosFileFailure(EIO, "statvfs");
        }
        return *free_;
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::optional<Step> held_;
    int holdAt_ = 0;
    int waiting_ = 0;
    std::map<Step, int> calls_;
    std::map<Step, std::exception_ptr> failures_;
    std::optional<ApprovedTransfer> grant_;
    std::optional<std::int64_t> free_ = std::int64_t{1} << 40;
};

// A receive sink that runs the script as each operation begins.
class ScriptedSink final : public TransferSink {
public:
    using Step = SinkScript::Step;

    ScriptedSink(std::shared_ptr<TransferSink> sink, std::shared_ptr<SinkScript> script)
        : sink_(std::move(sink)), script_(std::move(script)) {}

    TransferManifest manifest() const override { return sink_->manifest(); }
    device::DeviceIdentity sender() const override { return sink_->sender(); }
    std::string location(std::stop_token stop) override { return sink_->location(std::move(stop)); }
    void authorize(const ApprovedTransfer& approved, std::stop_token stop) override {
        script_->authorized(approved);
        sink_->authorize(approved, std::move(stop));
    }
    std::vector<wire::TransferEntryState> prepare(std::stop_token stop) override {
        script_->begin(Step::PREPARE, stop);
        return sink_->prepare(std::move(stop));
    }
    void writeChunk(const std::string& entryId, std::int32_t index, std::span<const std::uint8_t> data,
                    std::span<const std::uint8_t> digest, std::stop_token stop) override {
        script_->begin(Step::WRITE_CHUNK, stop);
        sink_->writeChunk(entryId, index, data, digest, std::move(stop));
    }
    TransferItemResult complete(const std::string& entryId, std::int64_t size, std::span<const std::uint8_t> digest,
                                std::stop_token stop) override {
        script_->begin(Step::COMPLETE, stop);
        return sink_->complete(entryId, size, digest, std::move(stop));
    }
    TransferItemResult fail(const std::string& entryId, TransferFailure failure, std::stop_token stop) override {
        return sink_->fail(entryId, failure, std::move(stop));
    }
    std::vector<TransferItemResult> results(std::stop_token stop) override {
        script_->begin(Step::RESULTS, stop);
        return sink_->results(std::move(stop));
    }
    void pause() override { sink_->pause(); }
    void cancel() override { sink_->cancel(); }

private:
    std::shared_ptr<TransferSink> sink_;
    std::shared_ptr<SinkScript> script_;
};

} // namespace tandrel::transfer::test
