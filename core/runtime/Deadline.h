#pragma once

#include "runtime/Clock.h"

#include <cstdint>

// An optional point in time on a given clock: what every timed wait of the kit takes.
//
//     flow.waitFor(ready, stop, Deadline::after(clock, 10'000));   // at most 10 s
//     flow.waitFor(ready, stop);                                    // no time limit
//
// waitFor() below is the kit's one wait: until a predicate holds, the deadline passes or the
// stop token is triggered. Types of other layers that guard their state with a mutex and a
// std::condition_variable_any wait through it too, so they stop and time out like the kit.
namespace tandrel::runtime {

class Deadline {
public:
    static Deadline never() { return Deadline(nullptr, 0); }
    static Deadline at(Clock& clock, std::int64_t atMs) { return Deadline(&clock, atMs); }
    static Deadline after(Clock& clock, std::int64_t ms) { return Deadline(&clock, clock.deadlineAfter(ms)); }

    bool isNever() const noexcept { return clock_ == nullptr; }
    // The clock and time of a deadline that is not never().
    Clock& clock() const noexcept { return *clock_; }
    std::int64_t atMs() const noexcept { return atMs_; }

private:
    Deadline(Clock* clock, std::int64_t atMs) : clock_(clock), atMs_(atMs) {}

    Clock* clock_;
    std::int64_t atMs_;
};

// Blocks on `cv` (releasing `lock` meanwhile) until `ready()` holds, `deadline` passes or `stop`
// is triggered; see Clock::wait.
WaitOutcome waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, std::stop_token stop,
                    const Deadline& deadline, const std::function<bool()>& ready);

} // namespace tandrel::runtime
