/*
 * Runs coroutines as jobs of an AppScope and checks how a mutex, pool work and work on separate
 * threads behave when they are stopped. The coroutine tests launch their jobs, wait through settle
 * or pumpUntil, and then read locals that the jobs changed by reference, so those locals must
 * outlive the jobs. The last test launches no coroutine and drives an OwnThreads object directly.
 */
#include "desktop/computer/ComputerModeFixture.h"

#include "desktop/services/AppAsync.h"
#include "desktop/services/OwnThreads.h"

namespace tandrel::ios::testing {
namespace {

// Logs "in" once it holds the mutex and "out" just before it returns. The guard lives until the
// coroutine ends, so both lines are written under the lock. The mutex and the log are references
// and must outlive the job, while the name is copied into the coroutine.
QCoro::Task<> holdThenLog(AsyncMutex& mutex, std::stop_token stop, std::vector<std::string>& log, std::string name,
                          Job* waitFor) {
    auto locking = mutex.lock(stop);
    auto guard = co_await locking;
    log.push_back(name + " in");
    if (waitFor != nullptr) {
        auto joining = waitFor->join();
        co_await joining;
    }
    // Awaiting pool work between the two lines gives other jobs a chance to run, so a mutex that
    // let two holders in would show up as interleaved lines.
    auto work = onPool(stop, [] { return 1; });
    co_await work;
    log.push_back(name + " out");
}

TEST(AppAsyncTest, TheMutexServesWaitersInOrderAndACancelledWaiterLeavesTheQueue) {
    qtApplication();
    AppScope scope;
    AsyncMutex mutex;
    std::vector<std::string> log;
    Job gate = scope.launch([](std::stop_token stop) -> QCoro::Task<> {
        auto blocked = onPool(stop, [](std::stop_token token) {
            // Holds the first job inside the lock until the gate is cancelled; 2000 rounds of 5 ms
            // end it after about 10 seconds if that never happens.
            for (int i = 0; i < 2000 && !token.stop_requested(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        co_await blocked;
    });
    Job first = scope.launch([&](std::stop_token stop) { return holdThenLog(mutex, stop, log, "first", &gate); });
    Job second = scope.launch([&](std::stop_token stop) { return holdThenLog(mutex, stop, log, "second", nullptr); });
    Job third = scope.launch([&](std::stop_token stop) { return holdThenLog(mutex, stop, log, "third", nullptr); });
    settle();
    EXPECT_TRUE(mutex.locked());
    EXPECT_FALSE(mutex.tryLock().ownsLock());
    // Cancelled while first still holds the mutex, so second has to leave from the middle of the
    // queue, ahead of third.
    second.cancel();
    settle();
    EXPECT_FALSE(second.active()) << "a cancelled waiter ends without the mutex";
    gate.cancel();
    ASSERT_TRUE(pumpUntil([&] { return scope.liveJobs() == 0; }));
    // Neither line of second appears, and third enters only after first is out.
    EXPECT_EQ(log, (std::vector<std::string>{"first in", "first out", "third in", "third out"}));
    EXPECT_FALSE(mutex.locked());
    EXPECT_TRUE(mutex.tryLock().ownsLock());
}

TEST(AppAsyncTest, ACancelledPoolCallWaitsForItsWorkAndFailsWithCancelled) {
    qtApplication();
    AppScope scope;
    std::atomic<bool> workEnded{false};
    bool cancelledSeen = false;
    Job job = scope.launch([&](std::stop_token stop) -> QCoro::Task<> {
        try {
            auto call = onPool(stop, [&](std::stop_token token) {
                // No iteration limit here: the loop ends only when the job's cancellation reaches
                // this token.
                while (!token.stop_requested()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                workEnded = true;
                return 5;
            });
            co_await call;
        } catch (const runtime::CancelledError&) {
            // Copies the flag instead of setting true, so the final check needs both the exception
            // and work that had ended before it arrived.
            cancelledSeen = workEnded.load();
            throw;
        }
    });
    settle();
    job.cancel();
    ASSERT_TRUE(pumpUntil([&] { return !job.active(); }));
    EXPECT_TRUE(cancelledSeen);
}

// Work on a thread of its own still waiting when the app ends is told to stop, and its thread is
// joined before the app goes on; the task still gets what the work returned.
TEST(AppAsyncTest, AtTheEndWorkOnAThreadOfItsOwnIsStoppedAndJoined) {
    qtApplication();
    AppScope scope;
    std::atomic<bool> started{false};
    std::atomic<bool> toldToStop{false};
    std::atomic<bool> workEnded{false};
    std::optional<int> got;
    Job job = scope.launch([&](std::stop_token stop) -> QCoro::Task<> {
        auto call = onThread(stop, [&](std::stop_token token) {
            started = true;
            for (int i = 0; i < 20'000 && !token.stop_requested(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Tells a stop request apart from the loop simply running out after 20,000 rounds.
            toldToStop = token.stop_requested();
            workEnded = true;
            return 7;
        });
        got = co_await call;
    });
    // Waits for the work to be running, so that the stop below meets a live thread.
    ASSERT_TRUE(pumpUntil([&] { return started.load(); }));
    EXPECT_TRUE(OwnThreads::shared().stopAndJoin(std::chrono::seconds(20)));
    EXPECT_TRUE(workEnded.load()) << "joined before stopAndJoin returned";
    EXPECT_TRUE(toldToStop.load());
    ASSERT_TRUE(pumpUntil([&] { return !job.active(); }));
    EXPECT_EQ(got, 7);

    // Threads started later have a token of their own.
    std::optional<bool> stoppedLater;
    Job later = scope.launch([&](std::stop_token stop) -> QCoro::Task<> {
        auto call = onThread(stop, [](std::stop_token token) { return token.stop_requested(); });
        stoppedLater = co_await call;
    });
    ASSERT_TRUE(pumpUntil([&] { return !later.active(); }));
    // An unset optional would also fail here, so this proves that the work ran and saw no stop
    // request.
    EXPECT_EQ(stoppedLater, false);
}

// The end waits for the threads within its bound: one that does not heed its token is not waited
// for longer, and is joined once it ends.
TEST(AppAsyncTest, TheEndWaitsForTheOwnThreadsWithinItsBound) {
    // Declared outside the block because the thread functions use both by reference until the
    // OwnThreads object is gone.
    std::atomic<bool> release{false};
    std::atomic<int> ended{0};
    {
        OwnThreads threads;
        threads.start([&](std::stop_token token) {
            for (int i = 0; i < 20'000 && !token.stop_requested(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ++ended;
        });
        // Ignores its token and waits for release, so it outlasts the 50 ms bound and makes the
        // first stopAndJoin return false.
        threads.start([&](std::stop_token) {
            for (int i = 0; i < 20'000 && !release.load(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ++ended;
        });
        EXPECT_FALSE(threads.stopAndJoin(std::chrono::milliseconds(50)));
        release = true;
        EXPECT_TRUE(threads.stopAndJoin(std::chrono::seconds(20)));
        EXPECT_EQ(ended.load(), 2);
    }
    EXPECT_EQ(ended.load(), 2);
}

} // namespace
} // namespace tandrel::ios::testing
