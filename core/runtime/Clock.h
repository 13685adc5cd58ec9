#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>

// The source of every time and time-out: milliseconds since the epoch, and the one timed wait
// that every blocking call of the kit goes through. Objects take a Clock& so that tests can
// hand them a ManualClock and drive a 60-second time-out without sleeping.
//
// Waiting on your own condition (state guarded by `mutex_`, signalled through `changed_`, a
// std::condition_variable_any notified after each change):
//
//     std::unique_lock lock(mutex_);
//     switch (clock_.wait(lock, changed_, stop, deadlineMs, [&] { return ready_; })) { ... }
//
// or, with an optional deadline, runtime::waitFor from runtime/Deadline.h.
namespace tandrel::runtime {

enum class WaitOutcome {
    READY,    // the predicate holds
    DEADLINE, // the clock reached the deadline first
    STOPPED,  // the stop token was triggered first
};

class Clock {
public:
    virtual ~Clock() = default;

    virtual std::int64_t nowMs() const = 0;

    // Blocks on `cv` (releasing `lock` meanwhile, holding it on return) until `ready()` holds,
    // the clock reaches `deadlineMs` or `stop` is triggered. `ready` is called with the lock
    // held. A ready predicate wins over a stop, a stop over the deadline.
    virtual WaitOutcome wait(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, std::stop_token stop,
                             std::int64_t deadlineMs, const std::function<bool()>& ready) = 0;

    // Sleeps until the clock reaches `deadlineMs`; throws CancelledError when stopped first.
    void sleepUntil(std::int64_t deadlineMs, std::stop_token stop);
    void sleepFor(std::int64_t ms, std::stop_token stop);

    // nowMs() + ms without overflow.
    std::int64_t deadlineAfter(std::int64_t ms) const;

protected:
    Clock() = default;
    Clock(const Clock&) = default;
    Clock& operator=(const Clock&) = default;
};

} // namespace tandrel::runtime
