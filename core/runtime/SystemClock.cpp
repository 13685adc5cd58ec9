#include "runtime/SystemClock.h"

#include <algorithm>
#include <chrono>

namespace tandrel::runtime {

namespace {
// One sleep is at most this long, so a far deadline never overflows the steady clock's
// nanosecond arithmetic.
constexpr std::int64_t kMaxSleepMs = 3'600'000;
} // namespace

std::int64_t SystemClock::nowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

WaitOutcome SystemClock::wait(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, std::stop_token stop,
                              std::int64_t deadlineMs, const std::function<bool()>& ready) {
    for (;;) {
        if (ready()) {
            return WaitOutcome::READY;
        }
        if (stop.stop_requested()) {
            return WaitOutcome::STOPPED;
        }
        const std::int64_t remaining = deadlineMs - std::min(deadlineMs, nowMs());
        if (remaining <= 0) {
            return WaitOutcome::DEADLINE;
        }
        cv.wait_for(lock, stop, std::chrono::milliseconds(std::min(remaining, kMaxSleepMs)), ready);
    }
}

} // namespace tandrel::runtime
