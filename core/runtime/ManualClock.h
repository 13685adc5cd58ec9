#pragma once

#include "runtime/Clock.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>

// A clock that moves only when told to, for tests. advance() and set() wake every wait whose
// deadline has been reached; nothing sleeps in real time. A test that must not advance before
// the code under test is waiting first calls awaitWaiters():
//
//     ManualClock clock(0);
//     std::jthread worker([&](std::stop_token stop) { session.run(stop); });  // waits 30,000 ms
//     ASSERT_TRUE(clock.awaitWaiters(1));
//     clock.advance(30'000);
//
// Only waits with a deadline count as waiters; waits without one never register with the clock.
namespace tandrel::runtime {

class ManualClock final : public Clock {
public:
    explicit ManualClock(std::int64_t startMs = 0) : now_(startMs) {}
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    std::int64_t nowMs() const override { return now_.load(); }
    WaitOutcome wait(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, std::stop_token stop,
                     std::int64_t deadlineMs, const std::function<bool()>& ready) override;

    void advance(std::int64_t ms);
    void set(std::int64_t nowMs);

    // Waits in real time, at most `limit`, until at least `count` waits with a deadline are
    // pending on this clock. Returns whether they are.
    bool awaitWaiters(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::size_t waiters() const;

private:
    std::uint64_t addWaiter(std::int64_t deadlineMs, std::stop_source wake);
    void removeWaiter(std::uint64_t id);
    void moveTo(std::int64_t ms, bool relative);

    struct Waiter {
        std::int64_t deadlineMs;
        std::stop_source wake;
    };

    mutable std::mutex mutex_;
    std::condition_variable waitersChanged_;
    std::atomic<std::int64_t> now_;
    std::uint64_t nextId_ = 0;
    std::map<std::uint64_t, Waiter> waiters_;
};

} // namespace tandrel::runtime
