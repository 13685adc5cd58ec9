/*
 * Checks how withTimeout tells an expired limit from an outside cancellation, and what becomes of
 * the work's own result or exception. Where the work blocks, the call runs on a second thread
 * while the test moves a manual clock. The test first waits until the clock has a waiter: time
 * moved before the call began would not count towards its limit.
 */
#include "runtime/Timeout.h"
#include "runtime/CancelledError.h"
#include "runtime/ManualClock.h"
#include "runtime/OneShot.h"
#include "runtime/SystemClock.h"
#include "runtime/WakeSignal.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace tandrel::runtime {
namespace {

// Runs a withTimeout call in a thread and keeps what it returned or threw.
class TimedRun {
public:
    template <class F>
    TimedRun(Clock& clock, std::int64_t ms, F fn)
        : thread_([this, &clock, ms, fn](std::stop_token stop) {
              try {
                  result_.complete(withTimeout(clock, ms, stop, fn));
              } catch (...) {
                  // An exception leaving a thread's function would terminate the process, so it is
                  // stored and comes out of result() on the test's thread.
                  result_.fail(std::current_exception());
              }
          }) {}

    void cancel() { thread_.request_stop(); }
    int result() { return *result_.wait({}); }

private:
    // Declared before the thread, so it exists when the thread starts and is destroyed after the
    // jthread has joined.
    OneShot<int> result_;
    std::jthread thread_;
};

// Nobody notifies this local signal, so the wait ends by a stop request, as an exception.
int waitForever(std::stop_token stop) {
    WakeSignal never;
    never.wait(stop);
    return 0;
}

TEST(WithTimeout, ManualClockFiresASixtySecondTimeOutWithoutWaiting) {
    ManualClock clock;
    TimedRun run(clock, 60'000, waitForever);
    ASSERT_TRUE(clock.awaitWaiters(1));

    // One millisecond short of the limit the waiter is still there; the next one makes 60,000 and
    // fires it.
    clock.advance(59'999);
    EXPECT_EQ(clock.waiters(), 1u);
    clock.advance(1);

    try {
        run.result();
        FAIL() << "the time-out did not fire";
    } catch (const TimeoutError& timeout) {
        EXPECT_STREQ(timeout.what(), "operation timed out");
        EXPECT_EQ(typeNameOf(timeout.cause()), "CancelledError");
    }
}

TEST(WithTimeout, CancellationIsNotATimeOut) {
    ManualClock clock;
    TimedRun run(clock, 60'000, waitForever);
    ASSERT_TRUE(clock.awaitWaiters(1));
    run.cancel();
    EXPECT_THROW(run.result(), CancelledError);
}

TEST(WithTimeout, ResultsAndFailuresWithinTheLimitPassThrough) {
    ManualClock clock;
    EXPECT_EQ(withTimeout(clock, 1'000, {}, [](std::stop_token) { return 7; }), 7);
    EXPECT_THROW(withTimeout(clock, 1'000, {}, [](std::stop_token) -> int { throw std::runtime_error("read"); }),
                 std::runtime_error);
    // Neither the returned value nor the exception left a deadline waiting on the clock.
    EXPECT_EQ(clock.waiters(), 0u);

    bool ran = false;
    // A limit of 0 has expired before the work starts, so the callable is not run.
    EXPECT_THROW(withTimeout(clock, 0, {}, [&](std::stop_token) { ran = true; }), TimeoutError);
    EXPECT_FALSE(ran);
}

TEST(WithTimeout, WorkThatEndsNormallyAfterExpiryKeepsItsResult) {
    ManualClock clock;
    const int result = withTimeout(clock, 100, {}, [&](std::stop_token limited) {
        EXPECT_TRUE(clock.awaitWaiters(1));
        clock.advance(100);
        const std::stop_token copy = limited;
        std::mutex mutex;
        std::condition_variable_any cv;
        std::unique_lock lock(mutex);
        // This wait returns false on a stop instead of throwing, so the work ends normally
        // although its limit has passed.
        cv.wait(lock, copy, [] { return false; });
        return 3;
    });
    EXPECT_EQ(result, 3);
}

TEST(WithTimeout, SystemClockExpiresARealShortLimit) {
    SystemClock clock;
    EXPECT_THROW(withTimeout(clock, 1, {}, waitForever), TimeoutError);
}

} // namespace
} // namespace tandrel::runtime
