#include "session/WriteWatch.h"

#include <limits>

namespace tandrel::session {
namespace {

std::int64_t saturatedSum(std::int64_t a, std::int64_t b) {
    return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max() : a + b;
}

} // namespace

// Neither begin nor end wakes the watch: waking it per message cost each write a context switch.
// Whatever it waits for, idle or an earlier write, ends no later than idleMs after this write
// begins, and then it finds this write and waits for the rest of its deadline.
void WriteWatch::begin() {
    std::lock_guard lock(mutex_);
    progressedAt_.store(clock_.nowMs());
    writing_ = true;
    ++writes_;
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
            const auto outcome =
                clock_.wait(lock, changed_, stop, clock_.deadlineAfter(idleMs_), [this] { return writing_; });
            if (outcome == runtime::WaitOutcome::STOPPED) {
                return;
            }
            continue;
        }
        const std::uint64_t write = writes_;
        const auto outcome = clock_.wait(lock, changed_, stop, saturatedSum(progressedAt_.load(), idleMs_),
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
