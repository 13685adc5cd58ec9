#include "runtime/WorkerPool.h"

namespace tandrel::runtime {

WorkerPool::WorkerPool(std::size_t threads) : size_(threads == 0 ? 1 : threads) {}

WorkerPool::~WorkerPool() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        threads = std::move(threads_);
    }
    wake_.notify_all();
    for (auto& thread : threads) {
        thread.join();
    }
}

WorkerPool& WorkerPool::shared() {
    static WorkerPool pool(kUnlimited);
    return pool;
}

void WorkerPool::enqueue(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        // Each queued task has an idle thread of its own, or gets a new one while the limit allows.
        if (queue_.size() > idle_ && threads_.size() < size_) {
            try {
                threads_.emplace_back([this] { run(); });
            } catch (...) {
                // With no thread at all, nothing would ever run the task: refuse it instead. With
                // some, it waits for one of them.
                if (threads_.empty()) {
                    queue_.pop_back();
                    throw;
                }
            }
        }
    }
    wake_.notify_one();
}

void WorkerPool::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) {
            return;
        }
        auto task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        // A packaged task keeps its own failure for its job.
        task();
        lock.lock();
    }
}

} // namespace tandrel::runtime
