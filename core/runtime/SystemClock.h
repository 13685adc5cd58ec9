#pragma once

#include "runtime/Clock.h"

// The real clock: wall time in milliseconds since the epoch. Waits sleep on the condition
// variable for the time left and look at the wall clock again when they wake, so a step of the
// system time moves pending deadlines with it.
namespace tandrel::runtime {

class SystemClock final : public Clock {
public:
    std::int64_t nowMs() const override;
    WaitOutcome wait(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, std::stop_token stop,
                     std::int64_t deadlineMs, const std::function<bool()>& ready) override;
};

} // namespace tandrel::runtime
