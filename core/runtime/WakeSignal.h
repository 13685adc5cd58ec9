#pragma once

#include "runtime/Deadline.h"

#include <condition_variable>
#include <mutex>
#include <stop_token>

// A conflated wake-up: any number of notify() calls before the next wait leave one pending
// wake-up, and notify() never blocks. A scheduler loop:
//
//     while (wake_.wait(stop)) { runOnePass(); }      // throws CancelledError when stopped
//
// wait() with a deadline returns false when the deadline passes with no wake-up pending.
namespace tandrel::runtime {

class WakeSignal {
public:
    void notify();
    // Takes the pending wake-up, waiting for one if none is pending. Returns true for a wake-up,
    // false at the deadline; throws CancelledError when `stop` is triggered first.
    bool wait(std::stop_token stop, const Deadline& deadline = Deadline::never());

private:
    std::mutex mutex_;
    std::condition_variable_any cv_;
    bool pending_ = false;
};

} // namespace tandrel::runtime
