/*
 * Checks that notifications merge into a single pending wake-up, and how a wait reports each way
 * it can end: true for a notify, false for a deadline, CancelledError for a stop.
 */
#include "runtime/WakeSignal.h"
#include "runtime/CancelledError.h"
#include "runtime/ManualClock.h"

#include <gtest/gtest.h>

#include <thread>

namespace tandrel::runtime {
namespace {

TEST(WakeSignal, ManyNotifiesLeaveOnePendingWakeUp) {
    ManualClock clock;
    WakeSignal wake;
    for (int i = 0; i < 5; ++i) {
        wake.notify();
    }
    EXPECT_TRUE(wake.wait({}, Deadline::after(clock, 100)));
    // The first wait used up the one wake-up the five notifies left.
    EXPECT_FALSE(wake.wait({}, Deadline::at(clock, 0)));
}

TEST(WakeSignal, WaitEndsByNotifyDeadlineOrStop) {
    ManualClock clock;
    WakeSignal wake;

    // Written by the waiting threads and read after join(), which makes the plain variable enough.
    std::optional<bool> woken;
    std::jthread notified([&] { woken = wake.wait({}, Deadline::after(clock, 1'000)); });
    ASSERT_TRUE(clock.awaitWaiters(1));
    wake.notify();
    notified.join();
    EXPECT_EQ(woken, true);

    std::jthread expiring([&] { woken = wake.wait({}, Deadline::after(clock, 1'000)); });
    ASSERT_TRUE(clock.awaitWaiters(1));
    clock.advance(1'000);
    expiring.join();
    EXPECT_EQ(woken, false);

    std::stop_source stop;
    stop.request_stop();
    wake.notify();
    EXPECT_TRUE(wake.wait(stop.get_token())) << "a pending wake-up is taken even when stopped";
    EXPECT_THROW(wake.wait(stop.get_token()), CancelledError);
}

} // namespace
} // namespace tandrel::runtime
