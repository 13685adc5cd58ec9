#include "runtime/ManualClock.h"

#include <vector>

namespace tandrel::runtime {

// A waiter blocks on its own condition variable with a private stop source, `wake`, that both
// its caller's stop token and the clock's expiry trigger. The condition variable's own
// stop-token wait closes the race between checking the deadline and going to sleep, and the
// clock never needs the waiter's mutex (whose lock order it does not know).
WaitOutcome ManualClock::wait(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, std::stop_token stop,
                              std::int64_t deadlineMs, const std::function<bool()>& ready) {
    if (ready()) {
        return WaitOutcome::READY;
    }
    if (stop.stop_requested()) {
        return WaitOutcome::STOPPED;
    }
    if (nowMs() >= deadlineMs) {
        return WaitOutcome::DEADLINE;
    }
    std::stop_source wake;
    std::stop_callback forward(stop, [&wake] { wake.request_stop(); });
    const std::uint64_t id = addWaiter(deadlineMs, wake);
    cv.wait(lock, wake.get_token(), ready);
    removeWaiter(id);
    if (ready()) {
        return WaitOutcome::READY;
    }
    if (stop.stop_requested()) {
        return WaitOutcome::STOPPED;
    }
    // Only the expiry is left to have triggered `wake`, even if set() has moved the clock back since.
    return WaitOutcome::DEADLINE;
}

void ManualClock::advance(std::int64_t ms) {
    moveTo(ms, true);
}

void ManualClock::set(std::int64_t nowMs) {
    moveTo(nowMs, false);
}

void ManualClock::moveTo(std::int64_t ms, bool relative) {
    std::vector<std::stop_source> expired;
    {
        std::lock_guard lock(mutex_);
        const std::int64_t nowMs = relative ? now_.load() + ms : ms;
        now_.store(nowMs);
        for (auto it = waiters_.begin(); it != waiters_.end();) {
            if (it->second.deadlineMs <= nowMs) {
                expired.push_back(it->second.wake);
                it = waiters_.erase(it);
            } else {
                ++it;
            }
        }
    }
    waitersChanged_.notify_all();
    // Outside the lock: request_stop runs the waiters' wake-ups, which take their own locks.
    for (auto& wake : expired) {
        wake.request_stop();
    }
}

std::uint64_t ManualClock::addWaiter(std::int64_t deadlineMs, std::stop_source wake) {
    std::uint64_t id;
    {
        std::lock_guard lock(mutex_);
        // The clock may have passed the deadline since the caller looked.
        if (now_.load() >= deadlineMs) {
            wake.request_stop();
            return 0;
        }
        id = ++nextId_;
        waiters_.emplace(id, Waiter{deadlineMs, std::move(wake)});
    }
    waitersChanged_.notify_all();
    return id;
}

void ManualClock::removeWaiter(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    waiters_.erase(id);
}

bool ManualClock::awaitWaiters(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return waitersChanged_.wait_for(lock, limit, [&] { return waiters_.size() >= count; });
}

std::size_t ManualClock::waiters() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

} // namespace tandrel::runtime
