#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// Threads kept for short tasks, so that work split many times a second does not start a thread
// each time. A pool with a limit is for pure computation, such as sealing or opening the frames
// of one message: a task must wait on nothing but the processor, since the threads are few and
// tasks queue behind each other. The pool without a limit (shared()) is for tasks that block.
// A thread starts when a task finds none idle, up to the limit, and stays until the pool goes.
namespace tandrel::runtime {

class WorkerPool {
public:
    // The outcome of one task. Like a future, with one difference that callers rely on: one that
    // goes away waits for its task first, so the task never outlives what it works on.
    template <class Result> class Job {
    public:
        Job() = default;
        explicit Job(std::future<Result> future) : future_(std::move(future)) {}
        Job(Job&&) noexcept = default;
        Job& operator=(Job&& other) noexcept {
            settle();
            future_ = std::move(other.future_);
            return *this;
        }
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;
        ~Job() { settle(); }

        bool valid() const noexcept { return future_.valid(); }
        void wait() const { future_.wait(); }
        // True once the task has ended and get() would not wait.
        bool ready() const { return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
        // Waits and hands over the result, or throws the task's failure.
        Result get() { return future_.get(); }

    private:
        void settle() noexcept {
            if (future_.valid()) {
                future_.wait();
            }
        }
        std::future<Result> future_;
    };

    static constexpr std::size_t kUnlimited = static_cast<std::size_t>(-1);

    // At most `threads` threads (at least one).
    explicit WorkerPool(std::size_t threads);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Runs what is queued, then stops the threads.
    ~WorkerPool();

    template <class Work> Job<std::invoke_result_t<Work&>> submit(Work work) {
        using Result = std::invoke_result_t<Work&>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        // A job is made only once the task is queued: one for a task that never runs would wait
        // for it forever.
        auto future = task->get_future();
        enqueue([task] { (*task)(); });
        return Job<Result>(std::move(future));
    }

    // The limit: how many tasks may run at once.
    std::size_t size() const noexcept { return size_; }

    // The process's pool for the data path's short tasks that block or wait on each other: a read
    // ahead, a send or a write with its sync behind, a digest beside another, a reply awaited. It
    // has no limit, so no task ever waits for a thread that a blocked task holds; each task that
    // finds a thread idle costs no thread start. Its threads are joined when the process exits.
    static WorkerPool& shared();

private:
    void enqueue(std::function<void()> task);
    void run();

    const std::size_t size_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_; // guarded by mutex_
    std::size_t idle_ = 0;                    // guarded by mutex_; threads waiting for a task
    bool stopping_ = false;                   // guarded by mutex_
    std::vector<std::thread> threads_;        // guarded by mutex_
};

} // namespace tandrel::runtime
