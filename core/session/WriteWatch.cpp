#include "session/WriteWatch.h"

#include <limits>

namespace tandrel::session {
namespace {

std::int64_t saturatedSum(std::int64_t a, std::int64_t b) {
    return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max() : a + b;
}

} // namespace

// The watch is woken only when this write's deadline comes before the end of its current wait,
// which happens only after the clock was set back: waking it per message cost each write a
// context switch. Otherwise the wait ends in time, and the watch finds this write then.
void WriteWatch::begin() {
    bool sooner = false;
    {
        std::lock_guard lock(mutex_);
        const std::int64_t now = clock_.nowMs();
        progressedAt_.store(now);
        writing_ = true;
        ++writes_;
        sooner = saturatedSum(now, idleMs_) < waitingUntil_;
    }
    if (sooner) {
        changed_.notify_all();
    }
}

void WriteWatch::end() {
    std::lock_guard lock(mutex_);
    writing_ = false;
}

void WriteWatch::run(const std::stop_token& stop, const std::function<void()>& onExpired) {
    std::unique_lock lock(mutex_);
    while (true) {
        if (!writing_) {
            // Idle, the watch still waits with a deadline (it wakes once per idleMs and finds
            // nothing to do), so the clock sees it as one steady waiter whether a write is under
            // way or not.
            waitingUntil_ = clock_.deadlineAfter(idleMs_);
            const auto outcome = clock_.wait(lock, changed_, stop, waitingUntil_, [this] { return writing_; });
            if (outcome == runtime::WaitOutcome::STOPPED) {
                return;
            }
            continue;
        }
        const std::uint64_t write = writes_;
        waitingUntil_ = saturatedSum(progressedAt_.load(), idleMs_);
        const auto outcome = clock_.wait(lock, changed_, stop, waitingUntil_,
                                         [this, write] { return !writing_ || writes_ != write; });
        switch (outcome) {
        case runtime::WaitOutcome::STOPPED:
            return;
        case runtime::WaitOutcome::READY:
            continue;
        case runtime::WaitOutcome::DEADLINE:
            // Parts written meanwhile moved the stamp; only a full idleMs without any counts.
            if (saturatedSum(progressedAt_.load(), idleMs_) - clock_.nowMs() >= 1) {
                continue;
            }
            lock.unlock();
            onExpired();
            return;
        }
    }
}

} // namespace tandrel::session
