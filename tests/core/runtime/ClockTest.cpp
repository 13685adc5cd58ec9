/*
 * Checks that waits tied to a clock end for the right reason: readiness, a stop request or a
 * deadline. ManualClock stands still until a test moves it, so tests first call awaitWaiters to be
 * sure the sleeping threads have registered, then advance the time and look at the outcome.
 * Sleeper runs one sleep on its own thread and hands its ending back through a OneShot.
 * SystemClock runs in real time and gets only coarse checks.
 */
#include "runtime/CancelledError.h"
#include "runtime/Deadline.h"
#include "runtime/ManualClock.h"
#include "runtime/OneShot.h"
#include "runtime/SystemClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <thread>

namespace tandrel::runtime {
namespace {

// Sleeps on `clock` in a thread and reports how the sleep ended.
class Sleeper {
public:
    Sleeper(Clock& clock, std::int64_t deadlineMs)
        : thread_([this, &clock, deadlineMs](std::stop_token stop) {
              try {
                  clock.sleepUntil(deadlineMs, stop);
                  // Reached only if the sleep returns normally; a stop surfaces as CancelledError,
                  // so just one of the two outcomes is reported.
                  outcome_.complete(WaitOutcome::DEADLINE);
              } catch (const CancelledError&) {
                  outcome_.complete(WaitOutcome::STOPPED);
              }
          }) {}

    void stop() { thread_.request_stop(); }
    bool ended() const { return outcome_.done(); }
    // Blocks until the sleep has ended. With no deadline given, the wait cannot time out, so there
    // is a value to dereference.
    WaitOutcome outcome() { return *outcome_.wait({}); }

private:
    // Must stay declared before thread_: it then exists before the thread starts, and is destroyed
    // only after the jthread has requested a stop and joined.
    OneShot<WaitOutcome> outcome_;
    std::jthread thread_;
};

TEST(ManualClock, AdvanceWakesOnlyTheSleepersWhoseDeadlineHasPassed) {
    ManualClock clock(1'000);
    Sleeper early(clock, 1'500);
    Sleeper late(clock, 61'000);
    ASSERT_TRUE(clock.awaitWaiters(2));

    // 1'000 + 499 = 1'499, one millisecond short of the early sleeper's deadline, so nobody wakes.
    // The next step lands exactly on 1'500, which already counts as reached.
    clock.advance(499);
    EXPECT_EQ(clock.nowMs(), 1'499);
    EXPECT_EQ(clock.waiters(), 2u);

    clock.advance(1);
    EXPECT_EQ(early.outcome(), WaitOutcome::DEADLINE);
    EXPECT_EQ(clock.waiters(), 1u);
    EXPECT_FALSE(late.ended());

    clock.set(61'000);
    EXPECT_EQ(late.outcome(), WaitOutcome::DEADLINE);
    EXPECT_EQ(clock.waiters(), 0u);
}

TEST(ManualClock, StopEndsASleepThatTheClockNeverReaches) {
    ManualClock clock;
    // The largest possible deadline leaves the stop request as the only way out.
    Sleeper sleeper(clock, std::numeric_limits<std::int64_t>::max());
    ASSERT_TRUE(clock.awaitWaiters(1));
    sleeper.stop();
    EXPECT_EQ(sleeper.outcome(), WaitOutcome::STOPPED);
    EXPECT_EQ(clock.waiters(), 0u);
}

TEST(ManualClock, WaitOutcomeFollowsItsPriorityWhenSeveralHoldAtOnce) {
    struct Row {
        const char* name;
        bool ready;
        bool stopped;
        std::int64_t deadlineMs;
        WaitOutcome expected;
    };
    // The clock stands at 100, so deadlines 0 and 10 have passed and 100 is due right now. Each
    // row is decided at the outset, which is why nothing ever notifies the condition variable.
    const Row rows[] = {
        {"ready beats stop and deadline", true, true, 0, WaitOutcome::READY},
        {"stop beats a passed deadline", false, true, 0, WaitOutcome::STOPPED},
        {"deadline already passed", false, false, 10, WaitOutcome::DEADLINE},
        {"deadline exactly now", false, false, 100, WaitOutcome::DEADLINE},
    };
    ManualClock clock(100);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::stop_source source;
        if (row.stopped) {
            source.request_stop();
        }
        std::mutex mutex;
        std::condition_variable_any cv;
        std::unique_lock lock(mutex);
        EXPECT_EQ(clock.wait(lock, cv, source.get_token(), row.deadlineMs, [&] { return row.ready; }), row.expected);
        // The caller's state is guarded by this mutex, so the wait must hand the lock back
        // whatever the outcome.
        EXPECT_TRUE(lock.owns_lock());
    }
    EXPECT_EQ(clock.waiters(), 0u);
}

TEST(ManualClock, AwaitWaitersGivesUpWhenNobodyWaits) {
    ManualClock clock;
    // The limit is real time: the manual clock never moves here, yet the call has to return.
    EXPECT_FALSE(clock.awaitWaiters(1, std::chrono::milliseconds(1)));
}

TEST(SystemClock, ReadsWallTimeAndEndsSleepsByDeadlineOrStop) {
    SystemClock clock;
    const auto wall =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    // A minute of tolerance still shows that the epoch and the unit are right.
    EXPECT_LE(std::abs(clock.nowMs() - wall.count()), 60'000);

    clock.sleepFor(1, {});
    // A negative duration means a deadline already behind the clock, so the sleep ends at once.
    clock.sleepFor(-5, {});

    Sleeper forever(clock, std::numeric_limits<std::int64_t>::max());
    forever.stop();
    EXPECT_EQ(forever.outcome(), WaitOutcome::STOPPED);
}

TEST(Deadline, AfterSaturatesAndNeverWaitsWithoutTheClock) {
    ManualClock clock(std::numeric_limits<std::int64_t>::max() - 10);
    // max - 10 + 1'000 would overflow, so the deadline stops at the maximum instead of wrapping to
    // a time in the past.
    EXPECT_EQ(Deadline::after(clock, 1'000).atMs(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Deadline::at(clock, 5).atMs(), 5);
    EXPECT_TRUE(Deadline::never().isNever());

    std::stop_source source;
    std::mutex mutex;
    std::condition_variable_any cv;
    bool ready = false;
    std::jthread setter([&] {
        std::lock_guard lock(mutex);
        ready = true;
        cv.notify_all();
    });
    std::unique_lock lock(mutex);
    // The setter may take the mutex before this thread does or while the wait has released it;
    // either way the condition is seen, because it is checked under the mutex.
    EXPECT_EQ(waitFor(lock, cv, source.get_token(), Deadline::never(), [&] { return ready; }), WaitOutcome::READY);
    source.request_stop();
    // Safe to write without locking again, since waitFor returned with the lock held.
    ready = false;
    EXPECT_EQ(waitFor(lock, cv, source.get_token(), Deadline::never(), [&] { return ready; }), WaitOutcome::STOPPED);
}

} // namespace
} // namespace tandrel::runtime
