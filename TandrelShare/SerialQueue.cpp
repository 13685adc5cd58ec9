/*
 * Keeps a worker thread and the queue object in step through a shared State. The thread holds its
 * own reference to it, so it can still read closed after the queue object is gone. dispatch adds
 * under the mutex and wakes the thread; the destructor sets closed and takes the waiting tasks
 * away.
 */
#include "TandrelShare/SerialQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace tandrel::share {

struct SerialQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool closed = false;
};

SerialQueue::SerialQueue() : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_] {
        while (true) {
            std::function<void()> task;
            {
                std::unique_lock lock(state->mutex);
                state->wake.wait(lock, [&] { return state->closed || !state->tasks.empty(); });
                if (state->closed) {
                    return;
                }
                task = std::move(state->tasks.front());
                state->tasks.pop_front();
            }
            // Run without the mutex, so that a task can dispatch further ones.
            task();
        }
    });
}

SerialQueue::~SerialQueue() {
    // Destroyed at the end of the destructor, outside the mutex, because a task's captures may run
    // code of their own when they go.
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard lock(state_->mutex);
        state_->closed = true;
        dropped.swap(state_->tasks);
    }
    state_->wake.notify_all();
    // A thread cannot join itself, so the queue's own thread is detached and leaves its loop on
    // seeing closed.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void SerialQueue::dispatch(std::function<void()> task) {
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->closed) {
            return;
        }
        state_->tasks.push_back(std::move(task));
    }
    state_->wake.notify_one();
}

} // namespace tandrel::share
