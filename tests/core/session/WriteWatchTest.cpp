#include "session/WriteWatch.h"

#include "runtime/ManualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace tandrel::session {
namespace {

constexpr std::int64_t kIdleMs = 1'000;

// A watch on its own thread over a manual clock. After every move of the clock the test waits
// until the watch waits again: a watch that fired never does.
class WriteWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        watcher_ = std::jthread([this](std::stop_token stop) { watch_.run(stop, [this] { expired_.store(true); }); });
        ASSERT_TRUE(clock_->awaitWaiters(1));
    }

    // Moves the clock to `ms` and reports whether the watch is still waiting afterwards.
    bool stillWatchingAt(std::int64_t ms) {
        clock_->set(ms);
        return clock_->awaitWaiters(1, std::chrono::seconds(2)) && !expired_.load();
    }

    bool firedAt(std::int64_t ms) {
        clock_->set(ms);
        for (int i = 0; i < 1'000 && !expired_.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return expired_.load();
    }

    std::shared_ptr<runtime::ManualClock> clock_ = std::make_shared<runtime::ManualClock>(0);
    WriteWatch watch_{*clock_, kIdleMs};
    std::atomic<bool> expired_{false};
    std::jthread watcher_;
};

TEST_F(WriteWatchTest, AWriteBegunWhileTheWatchAwaitsAnEarlierDeadlineGetsItsOwnFullDeadline) {
    watch_.begin();
    watch_.end();
    ASSERT_TRUE(stillWatchingAt(600));
    // The watch still waits for the first write's deadline when the second begins.
    watch_.begin();
    EXPECT_TRUE(stillWatchingAt(1'000));
    EXPECT_TRUE(stillWatchingAt(1'599));
    EXPECT_TRUE(firedAt(1'600));
}

TEST_F(WriteWatchTest, WritesThatEndedAreNeverTimedOut) {
    for (int write = 0; write < 3; ++write) {
        watch_.begin();
        watch_.end();
    }
    // The watch finds no write under way at the deadline and waits idle from then on.
    for (std::int64_t at = 500; at <= 5 * kIdleMs; at += 500) {
        ASSERT_TRUE(stillWatchingAt(at)) << at;
    }
    // An idle watch finds the next write when it next wakes and times it from its own start.
    clock_->set(5'250);
    watch_.begin();
    EXPECT_TRUE(stillWatchingAt(6'249));
    EXPECT_TRUE(firedAt(6'250));
}

TEST_F(WriteWatchTest, ProgressMovesTheDeadline) {
    clock_->set(500);
    watch_.begin();
    // The idle wait ends and the watch waits for the write's deadline, 1500.
    ASSERT_TRUE(stillWatchingAt(1'000));
    clock_->set(1'200);
    watch_.progressed();
    EXPECT_TRUE(stillWatchingAt(1'500));
    EXPECT_TRUE(stillWatchingAt(2'199));
    EXPECT_TRUE(firedAt(2'200));
}

} // namespace
} // namespace tandrel::session
