#pragma once

#include "runtime/Clock.h"
#include "runtime/TimeoutError.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

// Runs `fn` on the calling thread under a time limit: `fn` gets a stop token that is triggered
// when `ms` have passed on `clock` or when `stop` is triggered. A run that fails after the time
// limit expired throws TimeoutError (with fn's failure as the cause); a run stopped through
// `stop` throws what fn threw (a CancelledError from the kit's waits). A run that returns
// normally returns its result, even when the limit expired meanwhile.
//
//     auto reply = runtime::withTimeout(clock_, 10'000, stop, [&](std::stop_token limited) {
//         return session.receive(limited);
//     });
//
// A limit of 0 ms or less expires before `fn` runs.
namespace tandrel::runtime {

// Triggers a stop token at a deadline; used by withTimeout. A watcher thread waits on the clock
// so that a manual clock drives the expiry like every other wait.
class TimeoutWatch {
public:
    TimeoutWatch(Clock& clock, std::int64_t deadlineMs, std::stop_token parent);
    TimeoutWatch(const TimeoutWatch&) = delete;
    TimeoutWatch& operator=(const TimeoutWatch&) = delete;
    ~TimeoutWatch();

    std::stop_token token() const { return limited_.get_token(); }
    bool expired() const { return expired_.load(); }

private:
    std::stop_source limited_;
    std::atomic<bool> expired_{false};
    std::stop_callback<std::function<void()>> forward_;
    std::jthread watcher_;
};

template <class F>
std::invoke_result_t<F, std::stop_token> withTimeout(Clock& clock, std::int64_t ms, std::stop_token stop, F&& fn) {
    if (ms <= 0) {
        throw TimeoutError();
    }
    TimeoutWatch watch(clock, clock.deadlineAfter(ms), stop);
    try {
        return std::forward<F>(fn)(watch.token());
    } catch (...) {
        if (watch.expired() && !stop.stop_requested()) {
            throw TimeoutError(std::current_exception());
        }
        throw;
    }
}

} // namespace tandrel::runtime
