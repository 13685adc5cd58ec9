#include "transfer/coordinator/StalledPeer.h"

#include "runtime/ManualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tandrel::transfer {
namespace {

constexpr std::int64_t kStepMs = 500;
constexpr std::int64_t kMostMs = 2'700;

// The waiting thread, over a manual clock, a byte count the test moves and a close it counts.
struct Watch {
    runtime::ManualClock clock{0};
    std::atomic<std::int64_t> taken{0};
    std::atomic<int> closes{0};
    std::jthread thread{[this](std::stop_token stop) {
        closeOnceStalled(
            clock, kStepMs, kMostMs, [this] { return taken.load(); }, [this] { ++closes; }, std::move(stop));
    }};
};

TEST(StalledPeerTest, ClosesOnceAWholeStepPassesWithNoByteTakenOrTheLimitIsReached) {
    struct Row {
        std::string name;
        // Bytes the peer takes during each step, in order; the close is due after the last step.
        std::vector<std::int64_t> steps;
        std::int64_t lastStepMs = kStepMs;
    };
    const std::vector<Row> rows{
        {"a peer that takes nothing", {0}},
        {"a slow peer, while it takes bytes", {64, 1, 8'388'608, 0}},
        // Five whole steps and what is left to the limit, however much it takes.
        {"a peer that takes bytes up to the limit", {64, 64, 64, 64, 64, 64}, kMostMs - 5 * kStepMs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Watch watch;
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            ASSERT_TRUE(watch.clock.awaitWaiters(1));
            EXPECT_EQ(watch.closes.load(), 0) << "closed before step " << i;
            watch.taken += row.steps[i];
            watch.clock.advance(i + 1 == row.steps.size() ? row.lastStepMs : kStepMs);
        }
        watch.thread.join();
        EXPECT_EQ(watch.closes.load(), 1);
    }
}

TEST(StalledPeerTest, AStopBeforeThePeerStallsClosesNothing) {
    Watch watch;
    ASSERT_TRUE(watch.clock.awaitWaiters(1));
    watch.thread.request_stop();
    watch.thread.join();
    EXPECT_EQ(watch.closes.load(), 0);
}

} // namespace
} // namespace tandrel::transfer
