#include "runtime/WorkerPool.h"

#include "runtime/SystemClock.h"

#include <algorithm>

namespace tandrel::runtime {

WorkerPool::WorkerPool(std::size_t threads) : WorkerPool(threads, threads, 0) {}

WorkerPool::WorkerPool(std::size_t kept, std::size_t limit, std::int64_t idleMs, std::shared_ptr<Clock> clock)
    : kept_(std::max<std::size_t>(kept, 1)), limit_(std::max(limit, kept_)), idleMs_(idleMs),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()) {}

WorkerPool::~WorkerPool() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        threads = std::move(threads_);
        for (auto& thread : finished_) {
            threads.push_back(std::move(thread));
        }
        finished_.clear();
    }
    wake_.notify_all();
    for (auto& thread : threads) {
        thread.join();
    }
}

WorkerPool& WorkerPool::shared() {
    static auto* const pool = new WorkerPool(kSharedKept, kSharedLimit, kSharedIdleMs);
    return *pool;
}

std::size_t WorkerPool::threads() const {
    std::lock_guard lock(mutex_);
    return live_;
}

void WorkerPool::enqueue(std::unique_ptr<Task> task) {
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        finished.swap(finished_);
        // Each queued task has a thread that looks at the queue before it waits, or gets a new one
        // while the limit allows.
        if (queue_.size() > idle_ && live_ < limit_) {
            try {
                threads_.emplace_back([this] { run(); });
                ++live_;
                ++idle_;
            } catch (...) {
                // With no thread at all, nothing would ever run the task: refuse it instead. With
                // some, it waits for one of them.
                if (live_ == 0) {
                    queue_.pop_back();
                    finished_.swap(finished);
                    throw;
                }
            }
        }
    }
    wake_.notify_one();
    // Ended already, or about to: joining costs no wait worth the name.
    for (auto& thread : finished) {
        thread.join();
    }
}

void WorkerPool::run() {
    const auto more = [this] { return stopping_ || !queue_.empty(); };
    std::unique_lock lock(mutex_);
    for (;;) {
        bool expired = false;
        if (!more()) {
            if (live_ > kept_) {
                expired = clock_->wait(lock, wake_, {}, clock_->deadlineAfter(idleMs_), more) == WaitOutcome::DEADLINE;
            } else {
                wake_.wait(lock, more);
            }
        }
        if (queue_.empty()) {
            if (stopping_) {
                --idle_;
                --live_;
                return;
            }
            if (expired && live_ > kept_) {
                --idle_;
                --live_;
                // Joined by the next task's submit or by the pool's end.
                const auto self = std::find_if(threads_.begin(), threads_.end(), [](const std::thread& thread) {
                    return thread.get_id() == std::this_thread::get_id();
                });
                finished_.push_back(std::move(*self));
                threads_.erase(self);
                return;
            }
            continue;
        }
        --idle_;
        auto task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        task->run();
        lock.lock();
        // Idle before its job is ready: a caller that waits for it and submits the next task finds
        // this thread instead of starting another.
        ++idle_;
        lock.unlock();
        task->publish();
        task.reset();
        lock.lock();
    }
}

} // namespace tandrel::runtime
