#include "runtime/WorkerPool.h"

#include "core/session/Eventually.h"

#include "runtime/ManualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tandrel::runtime {
namespace {

using namespace std::chrono_literals;
using session::testing::eventually;

// Submits `tasks` tasks that each wait (at most 10 s) for all of them to have started, and expects
// every one to have seen that: they ran at once.
void expectRunTogether(WorkerPool& pool, int tasks) {
    std::atomic<int> started{0};
    std::vector<WorkerPool::Job<bool>> together;
    for (int i = 0; i < tasks; ++i) {
        together.push_back(pool.submit([&started, tasks] {
            ++started;
            const auto until = std::chrono::steady_clock::now() + 10s;
            while (started.load() < tasks && std::chrono::steady_clock::now() < until) {
                std::this_thread::yield();
            }
            return started.load() == tasks;
        }));
    }
    for (auto& job : together) {
        EXPECT_TRUE(job.get());
    }
}

TEST(WorkerPool, RunsTasksOnItsThreadsAndHandsBackResultsAndFailures) {
    WorkerPool pool(3);
    std::vector<WorkerPool::Job<int>> jobs;
    for (int i = 0; i < 20; ++i) {
        jobs.push_back(pool.submit([i] {
            if (i == 7) {
                throw std::runtime_error("task failed");
            }
            return i * i;
        }));
    }
    for (int i = 0; i < 20; ++i) {
        if (i == 7) {
            EXPECT_THROW(jobs[static_cast<std::size_t>(i)].get(), std::runtime_error);
        } else {
            EXPECT_EQ(jobs[static_cast<std::size_t>(i)].get(), i * i);
        }
    }
    // Several at once: three tasks that each wait for the other two to have started.
    expectRunTogether(pool, 3);
}

// Tasks of the process's pool may block on each other: however many wait at once, the next one
// still gets a thread, and threads left idle serve the next round.
TEST(WorkerPool, TheSharedPoolNeverLeavesATaskWithoutAThread) {
    for (const int tasks : {12, 3, 12}) {
        SCOPED_TRACE(tasks);
        expectRunTogether(WorkerPool::shared(), tasks);
    }
}

// A task submitted once the one before has handed back its result runs on that one's thread: one
// task after another never starts a second thread, in either kind of pool.
TEST(WorkerPool, TasksOneAfterAnotherReuseOneThread) {
    auto clock = std::make_shared<ManualClock>();
    WorkerPool fixed(4);
    WorkerPool growing(2, 8, 1'000, clock);
    for (auto* pool : {&fixed, &growing}) {
        SCOPED_TRACE(pool == &fixed ? "fixed" : "growing");
        std::set<std::thread::id> seen;
        for (int i = 0; i < 50; ++i) {
            seen.insert(pool->submit([] { return std::this_thread::get_id(); }).get());
        }
        EXPECT_EQ(seen.size(), 1u);
        EXPECT_EQ(pool->threads(), 1u);
    }
}

// Tasks that block take a thread each up to the limit; beyond it they wait for a thread to come
// free, and none starts.
TEST(WorkerPool, NoMoreThreadsThanTheLimitRunAtOnce) {
    WorkerPool pool(1, 3, 1'000, std::make_shared<ManualClock>());
    std::promise<void> release;
    const auto released = release.get_future().share();
    std::atomic<int> started{0};
    std::vector<WorkerPool::Job<void>> jobs;
    for (int i = 0; i < 5; ++i) {
        jobs.push_back(pool.submit([&started, released] {
            ++started;
            released.wait_for(10s);
        }));
    }
    ASSERT_TRUE(eventually([&] { return started.load() == 3; }));
    EXPECT_EQ(pool.threads(), 3u);
    EXPECT_EQ(started.load(), 3);
    release.set_value();
    for (auto& job : jobs) {
        job.get();
    }
    EXPECT_EQ(started.load(), 5);
    EXPECT_EQ(pool.threads(), 3u);
}

// Threads beyond the kept ones end once idle for the time-out, and the kept ones stay; a thread
// that ended is started again when tasks need it.
TEST(WorkerPool, ThreadsBeyondTheKeptOnesEndOnceIdleForTheTimeOut) {
    auto clock = std::make_shared<ManualClock>();
    WorkerPool pool(1, 4, 1'000, clock);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        expectRunTogether(pool, 3);
        EXPECT_EQ(pool.threads(), 3u);
        // Every thread waits with the time-out, as there are more than the kept one.
        ASSERT_TRUE(clock->awaitWaiters(3));
        clock->advance(999);
        EXPECT_EQ(pool.threads(), 3u);
        clock->advance(1);
        ASSERT_TRUE(eventually([&] { return pool.threads() == 1u; }));
        // The one left waits for a task with no time-out.
        EXPECT_TRUE(eventually([&] { return clock->waiters() == 0u; }));
        clock->advance(10'000);
        EXPECT_EQ(pool.threads(), 1u);
    }
    EXPECT_EQ(pool.submit([] { return 7; }).get(), 7);
}

// The process's pool is never torn down: an exit while one of its tasks is still blocked (on a
// peer nobody closed) ends the process instead of waiting for the task. A task still running when
// its wait runs out ends the process with another code, so an exit held by the pool shows.
TEST(WorkerPoolDeathTest, AnExitWithASharedTaskStillBlockedEndsAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::promise<void> running;
            // Left to the exit: its job would wait for the task.
            new WorkerPool::Job<void>(WorkerPool::shared().submit([&running] {
                running.set_value();
                std::this_thread::sleep_for(20s);
                std::_Exit(3);
            }));
            running.get_future().wait();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// What a task works on may go as soon as its job is gone, also when nobody asked for the result,
// and a pool that goes away runs what was queued first.
TEST(WorkerPool, NothingOutlivesItsJobOrThePool) {
    std::atomic<int> finished{0};
    {
        WorkerPool pool(1);
        {
            auto job = pool.submit([&finished] {
                std::this_thread::sleep_for(50ms);
                ++finished;
            });
        }
        EXPECT_EQ(finished.load(), 1);
        std::vector<WorkerPool::Job<void>> queued;
        for (int i = 0; i < 5; ++i) {
            queued.push_back(pool.submit([&finished] {
                std::this_thread::sleep_for(5ms);
                ++finished;
            }));
        }
        // A job replaced by another waits for its own task first.
        WorkerPool::Job<void> moved = pool.submit([&finished] { ++finished; });
        moved = pool.submit([&finished] { ++finished; });
        EXPECT_GE(finished.load(), 7);
        for (auto& job : queued) {
            EXPECT_TRUE(job.valid());
        }
    }
    EXPECT_EQ(finished.load(), 8);
}

} // namespace
} // namespace tandrel::runtime
