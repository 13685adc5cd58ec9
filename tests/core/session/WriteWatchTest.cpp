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
class Watched {
public:
    Watched() {
        watcher_ = std::jthread([this](std::stop_token stop) { watch.run(stop, [this] { expired_.store(true); }); });
        // Its idle wait is timed from 0, before any test moves the clock.
        if (!clock_->awaitWaiters(1)) {
            ADD_FAILURE() << "the watch never waited";
        }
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

    // Moves the clock without waiting for the watch.
    void at(std::int64_t ms) { clock_->set(ms); }

private:
    std::shared_ptr<runtime::ManualClock> clock_ = std::make_shared<runtime::ManualClock>(0);

public:
    WriteWatch watch{*clock_, kIdleMs};

private:
    std::atomic<bool> expired_{false};
    std::jthread watcher_;
};

TEST(WriteWatchTest, EachWriteGetsItsOwnFullDeadlineWhateverTheWatchAwaitedWhenItBegan) {
    struct Row {
        const char* name;
        std::int64_t firstBegins;
        std::int64_t firstEnds;
        std::int64_t secondBegins;
    };
    // The watch waits idle until 1000. In the second row it then waits for the first write's
    // deadline, 1500, when the second write begins.
    for (const Row row : {Row{"waiting idle", 0, 0, 600}, Row{"waiting on an earlier write", 500, 1'100, 1'200}}) {
        SCOPED_TRACE(row.name);
        Watched watched;
        watched.at(row.firstBegins);
        watched.watch.begin();
        ASSERT_TRUE(watched.stillWatchingAt(row.firstEnds));
        watched.watch.end();
        ASSERT_TRUE(watched.stillWatchingAt(row.secondBegins));
        watched.watch.begin();
        EXPECT_TRUE(watched.stillWatchingAt(1'500));
        EXPECT_TRUE(watched.stillWatchingAt(row.secondBegins + kIdleMs - 1));
        EXPECT_TRUE(watched.firedAt(row.secondBegins + kIdleMs));
    }
}

TEST(WriteWatchTest, AWriteBegunAfterTheClockWasSetBackIsTimedFromItsOwnStart) {
    Watched watched;
    watched.at(500);
    watched.watch.begin();
    // The watch now waits for the write's deadline, 1500.
    ASSERT_TRUE(watched.stillWatchingAt(1'000));
    watched.watch.end();
    watched.at(100);
    watched.watch.begin();
    EXPECT_TRUE(watched.stillWatchingAt(1'099));
    EXPECT_TRUE(watched.firedAt(1'100));
}

TEST(WriteWatchTest, WritesThatEndedAreNeverTimedOut) {
    Watched watched;
    for (int write = 0; write < 3; ++write) {
        watched.watch.begin();
        watched.watch.end();
    }
    // The watch finds no write under way when it wakes and waits idle from then on.
    for (std::int64_t at = 500; at <= 5 * kIdleMs; at += 500) {
        ASSERT_TRUE(watched.stillWatchingAt(at)) << at;
    }
    // An idle watch finds the next write when it next wakes and times it from its own start.
    watched.at(5'250);
    watched.watch.begin();
    EXPECT_TRUE(watched.stillWatchingAt(6'249));
    EXPECT_TRUE(watched.firedAt(6'250));
}

TEST(WriteWatchTest, ProgressMovesTheDeadline) {
    Watched watched;
    watched.at(500);
    watched.watch.begin();
    // The idle wait ends and the watch waits for the write's deadline, 1500.
    ASSERT_TRUE(watched.stillWatchingAt(1'000));
    watched.at(1'200);
    watched.watch.progressed();
    EXPECT_TRUE(watched.stillWatchingAt(1'500));
    EXPECT_TRUE(watched.stillWatchingAt(2'199));
    EXPECT_TRUE(watched.firedAt(2'200));
}

} // namespace
} // namespace tandrel::session
