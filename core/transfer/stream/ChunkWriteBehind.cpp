#include "transfer/stream/ChunkWriteBehind.h"

#include "crypto/Blake2b.h"
#include "transfer/stream/ChunkStreaming.h"
#include "transfer/stream/TransferStorageException.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

namespace tandrel::transfer {

ChunkWriteBehind::ChunkWriteBehind(TransferSink& sink, std::string entryId, std::stop_token stop,
                                   runtime::WakeSignal* checked)
    : sink_(sink), entryId_(std::move(entryId)), stop_(std::move(stop)), checked_(checked) {}

ChunkWriteBehind::~ChunkWriteBehind() {
    halted_.store(true);
    for (auto& pending : pending_) {
        pending.done.wait();
    }
}

void ChunkWriteBehind::finish() noexcept {
    // A failure of the sink stays in its chunk's outcome: the caller is ending with its own.
    for (auto& pending : pending_) {
        pending.done.wait();
    }
}

void ChunkWriteBehind::submit(std::shared_ptr<const wire::Msg> message, const wire::Chunk& chunk) {
    const std::span<const std::uint8_t> data(chunk.data());
    if (data.size() < kBesideFrom) {
        // A small chunk is checked and written in line, after the chunks before it: threads would
        // cost more than the work. The sink may check it while the disk takes its bytes.
        for (const auto& pending : pending_) {
            pending.done.wait();
        }
        lastStored_ = {};
        std::promise<Outcome> outcome;
        std::promise<bool> checked;
        try {
            auto stored = store(chunk, std::nullopt);
            checked.set_value(stored.verdict == Verdict::STORED);
            outcome.set_value(std::move(stored));
        } catch (...) {
            checked.set_value(false);
            outcome.set_exception(std::current_exception());
        }
        pending_.push_back({std::move(message), static_cast<std::int64_t>(data.size()), checked.get_future().share(),
                            runtime::WorkerPool::Job<Outcome>(outcome.get_future())});
        return;
    }
    auto& pool = runtime::WorkerPool::shared();
    std::promise<bool> verdict;
    auto checked = verdict.get_future().share();
    // A chunk that checks out goes towards the disk at once, beside the write of the one before.
    auto checking = pool.submit([this, &chunk, data, verdict = std::move(verdict)]() mutable {
        // Told however the check ends, and before the staging, which may wait for the disk.
        struct Told {
            std::promise<bool>& verdict;
            runtime::WakeSignal* checked;
            bool told = false;
            void tell(bool passed) {
                told = true;
                verdict.set_value(passed);
                if (checked != nullptr) {
                    checked->notify();
                }
            }
            ~Told() {
                if (!told) {
                    tell(false);
                }
            }
        } told{verdict, checked_};
        auto digest = crypto::Blake2b::hash256(data);
        const bool passed =
            !halted_.load() && std::equal(digest.begin(), digest.end(), chunk.digest().begin(), chunk.digest().end());
        told.tell(passed);
        if (passed) {
            sink_.stageChunk(entryId_, chunk.index(), data);
        }
        return digest;
    });
    std::promise<void> stored;
    std::shared_future<void> previous = std::exchange(lastStored_, stored.get_future().share());
    // Checking's job goes with the task, which waits for it however the task ends. These tasks
    // wait only for tasks handed on before them, so none holds up a thread another one needs.
    auto done = pool.submit([this, &chunk, previous = std::move(previous), stored = std::move(stored),
                             checking = std::move(checking)]() mutable {
        struct Turn {
            std::promise<void>& stored;
            ~Turn() { stored.set_value(); }
        } turn{stored};
        auto digest = checking.get();
        // The sink takes one call at a time, in chunk order.
        if (previous.valid()) {
            previous.wait();
        }
        return store(chunk, std::move(digest));
    });
    pending_.push_back(
        {std::move(message), static_cast<std::int64_t>(data.size()), std::move(checked), std::move(done)});
}

std::int64_t ChunkWriteBehind::verifiedBytes() const {
    std::int64_t bytes = 0;
    for (const auto& pending : pending_) {
        if (pending.checked.wait_for(std::chrono::seconds(0)) != std::future_status::ready || !pending.checked.get()) {
            break;
        }
        bytes += pending.length;
    }
    return bytes;
}

void ChunkWriteBehind::awaitChecks() const {
    for (const auto& pending : pending_) {
        pending.checked.wait();
    }
}

bool ChunkWriteBehind::checking() const {
    return std::any_of(pending_.begin(), pending_.end(), [](const Pending& pending) {
        return pending.checked.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    });
}

ChunkWriteBehind::Outcome ChunkWriteBehind::store(const wire::Chunk& chunk,
                                                  std::optional<std::vector<std::uint8_t>> digest) {
    const std::span<const std::uint8_t> data(chunk.data());
    const bool checked = digest.has_value();
    Outcome outcome{chunk.index(), static_cast<std::int64_t>(data.size()), Verdict::DROPPED, std::nullopt,
                    std::move(digest).value_or(std::vector<std::uint8_t>())};
    if (halted_.load()) {
        return outcome;
    }
    const auto matches = [&] {
        return std::equal(outcome.digest.begin(), outcome.digest.end(), chunk.digest().begin(), chunk.digest().end());
    };
    try {
        bool stored = false;
        if (checked) {
            stored = matches();
            if (stored) {
                sink_.writeChunk(entryId_, chunk.index(), data, outcome.digest, stop_);
            }
        } else {
            const std::function<bool()> check = [&] {
                outcome.digest = crypto::Blake2b::hash256(data);
                return matches();
            };
            stored = sink_.writeCheckedChunk(entryId_, chunk.index(), data, chunk.digest(), check, stop_);
        }
        if (!stored) {
            halted_.store(true);
            outcome.verdict = Verdict::CORRUPT;
            return outcome;
        }
    } catch (const TransferStorageException& failure) {
        halted_.store(true);
        outcome.verdict = Verdict::FAILED;
        outcome.failure = failure.reason();
        return outcome;
    } catch (...) {
        halted_.store(true);
        throw;
    }
    outcome.verdict = Verdict::STORED;
    return outcome;
}

std::optional<ChunkWriteBehind::Outcome> ChunkWriteBehind::next(bool wait) {
    if (pending_.empty()) {
        return std::nullopt;
    }
    auto& oldest = pending_.front();
    if (!wait && !oldest.done.ready()) {
        return std::nullopt;
    }
    // The chunk's message stays until its work has ended, whatever the outcome.
    auto finished = std::move(oldest);
    pending_.pop_front();
    return finished.done.get();
}

} // namespace tandrel::transfer
