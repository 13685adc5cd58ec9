/*
 * Offers sleeps that a stop token can end early and turns delays into deadlines; sleepFor goes
 * through deadlineAfter to sleepUntil.
 */
#include "runtime/Clock.h"

#include "runtime/CancelledError.h"

#include <limits>

namespace tandrel::runtime {

void Clock::sleepUntil(std::int64_t deadlineMs, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    // The predicate is never true, so only the deadline or a stop is meant to end the wait.
    if (wait(lock, cv, std::move(stop), deadlineMs, [] { return false; }) == WaitOutcome::STOPPED) {
        throw CancelledError();
    }
}

void Clock::sleepFor(std::int64_t ms, std::stop_token stop) {
    sleepUntil(deadlineAfter(ms), std::move(stop));
}

std::int64_t Clock::deadlineAfter(std::int64_t ms) const {
    const std::int64_t now = nowMs();
    // Clamps instead of overflowing: at now = 1000, a delay of the largest value gives the largest
    // value.
    if (ms > 0 && now > std::numeric_limits<std::int64_t>::max() - ms) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (ms < 0 && now < std::numeric_limits<std::int64_t>::min() - ms) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return now + ms;
}

} // namespace tandrel::runtime
