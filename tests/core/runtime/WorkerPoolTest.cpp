#include "runtime/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tandrel::runtime {
namespace {

using namespace std::chrono_literals;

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
