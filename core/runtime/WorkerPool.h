#pragma once

#include "runtime/Clock.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// Threads kept for short tasks, so that work split many times a second does not start a thread
// each time. A pool with a fixed number of threads is for pure computation, such as sealing or
// opening the frames of one message: a task must wait on nothing but the processor, since the
// threads are few and tasks queue behind each other. The process's pool (shared()) is for tasks
// that block, and grows while they do. A thread starts when a task finds none idle, up to the
// limit; the first ones stay until the pool goes, any beyond them end once idle for a while.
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
        // Waits at most `limit` for the task to end: whether it has.
        bool waitFor(std::chrono::milliseconds limit) const {
            return future_.wait_for(limit) == std::future_status::ready;
        }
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

    // At most `threads` threads (at least one), each kept until the pool goes.
    explicit WorkerPool(std::size_t threads);
    // `kept` threads (at least one) stay once started; while every thread is busy a task starts
    // another, up to `limit`, and each thread beyond `kept` ends after `idleMs` without a task, on
    // `clock` (the system's when null). Beyond the limit tasks wait for a thread.
    WorkerPool(std::size_t kept, std::size_t limit, std::int64_t idleMs, std::shared_ptr<Clock> clock = nullptr);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Runs what is queued, then stops the threads.
    ~WorkerPool();

    // The work runs on a thread of the pool and is destroyed there before its job is ready.
    template <class Work> Job<std::invoke_result_t<Work&>> submit(Work work) {
        using Result = std::invoke_result_t<Work&>;
        auto task = std::make_unique<Pending<Result, Work>>(std::move(work));
        // A job is made only once the task is queued: one for a task that never runs would wait
        // for it forever.
        auto future = task->promise.get_future();
        enqueue(std::move(task));
        return Job<Result>(std::move(future));
    }

    // The limit: how many tasks may run at once.
    std::size_t size() const noexcept { return limit_; }
    // Threads started and not ended, busy or idle.
    std::size_t threads() const;

    // The process's pool for the data path's short tasks that block or wait on each other: a read
    // ahead, a send or a write with its sync behind, a digest beside another, a reply awaited. A
    // device runs one transfer at a time, and one has at most 7 tasks here at once (a receive's 3
    // chunks in flight, each checked and written by a task, and one write's sync beside its digest;
    // a send has 5: its reply awaited, the next entry opened, a chunk read ahead, one sent and one
    // digested), so the kept threads serve a transfer without starting any. A task never waits
    // for a thread that a blocked task holds unless the limit is reached, which is far above what
    // the data path can block at once: the limit only stops a fault from starting threads without
    // end. Never destroyed, so that a task still blocked at exit cannot hold the exit in a join.
    static WorkerPool& shared();
    static constexpr std::size_t kSharedKept = 8;
    static constexpr std::size_t kSharedLimit = 64;
    static constexpr std::int64_t kSharedIdleMs = 10'000;

private:
    struct Task {
        virtual ~Task() = default;
        // Runs the work, keeping its outcome, and destroys it.
        virtual void run() noexcept = 0;
        // Hands the outcome to the job.
        virtual void publish() noexcept = 0;
    };

    template <class Result, class Work> struct Pending final : Task {
        explicit Pending(Work w) : work(std::move(w)) {}
        void run() noexcept override {
            try {
                auto taken = std::move(*work);
                work.reset();
                if constexpr (std::is_void_v<Result>) {
                    taken();
                } else {
                    value.emplace(taken());
                }
            } catch (...) {
                failure = std::current_exception();
            }
        }
        void publish() noexcept override {
            if (failure) {
                promise.set_exception(failure);
            } else if constexpr (std::is_void_v<Result>) {
                promise.set_value();
            } else {
                promise.set_value(std::move(*value));
            }
        }
        std::optional<Work> work;
        std::promise<Result> promise;
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
        std::exception_ptr failure;
    };

    void enqueue(std::unique_ptr<Task> task);
    void run();

    const std::size_t kept_;
    const std::size_t limit_;
    const std::int64_t idleMs_;
    const std::shared_ptr<Clock> clock_;
    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::unique_ptr<Task>> queue_; // guarded by mutex_
    // Threads that look at the queue before they wait again: waiting, or about to.
    std::size_t idle_ = 0;              // guarded by mutex_
    std::size_t live_ = 0;              // guarded by mutex_; threads started and not ended
    bool stopping_ = false;             // guarded by mutex_
    std::vector<std::thread> threads_;  // guarded by mutex_
    std::vector<std::thread> finished_; // guarded by mutex_; threads that ended idle, to join
};

} // namespace tandrel::runtime
