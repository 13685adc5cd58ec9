#pragma once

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

// A few threads kept for short pieces of pure computation, such as sealing or opening the frames
// of one message, so that work split many times a second does not start a thread each time. A
// task must wait on nothing but the processor: the threads are few and tasks queue behind each
// other. The threads start with the first task.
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

    std::size_t size() const noexcept { return size_; }

private:
    void enqueue(std::function<void()> task);
    void run();

    const std::size_t size_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_; // guarded by mutex_
    bool stopping_ = false;                   // guarded by mutex_
    std::vector<std::thread> threads_;        // guarded by mutex_; started with the first task
};

} // namespace tandrel::runtime
