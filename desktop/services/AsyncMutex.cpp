/*
 * Passes a lock from task to task on the main thread. With waiters queued, unlock leaves locked_
 * true and marks the first one granted, so no tryLock or new lock gets in before it resumes. A
 * waiter leaves the queue through unlock or through its stop callback, and whichever removes it
 * posts its single resume.
 */
#include "desktop/services/AsyncMutex.h"

#include "desktop/services/MainThread.h"
#include "runtime/CancelledError.h"

#include <algorithm>

namespace tandrel::ios {

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        unlock();
        mutex_ = std::exchange(other.mutex_, nullptr);
    }
    return *this;
}

void AsyncMutex::Guard::unlock() {
    if (mutex_ != nullptr) {
        std::exchange(mutex_, nullptr)->unlock();
    }
}

AsyncMutex::Guard AsyncMutex::tryLock() {
    if (locked_) {
        return Guard();
    }
    locked_ = true;
    return Guard(this);
}

void AsyncMutex::unlock() {
    if (waiters_.empty()) {
        locked_ = false;
        return;
    }
    LockAwaiter* next = waiters_.front();
    waiters_.pop_front();
    next->granted_ = true;
    const auto handle = next->handle_;
    postToMain([handle] { handle.resume(); });
}

bool AsyncMutex::LockAwaiter::await_ready() {
    if (stop_.stop_requested()) {
        return true;
    }
    if (!mutex_.locked_) {
        mutex_.locked_ = true;
        granted_ = true;
        return true;
    }
    return false;
}

void AsyncMutex::LockAwaiter::await_suspend(std::coroutine_handle<> handle) {
    handle_ = handle;
    // Queued before the stop callback exists: a callback that runs at once must find the waiter
    // here, or it returns without posting a resume and the task stays suspended.
    mutex_.waiters_.push_back(this);
    // Runs at once when the stop came in the meantime.
    onStop_.emplace(stop_, Cancel{this});
}

void AsyncMutex::LockAwaiter::Cancel::operator()() const noexcept {
    auto& waiters = awaiter->mutex_.waiters_;
    const auto found = std::find(waiters.begin(), waiters.end(), awaiter);
    if (found == waiters.end()) {
        return; // already handed the mutex; await_resume passes it on
    }
    waiters.erase(found);
    const auto handle = awaiter->handle_;
    postToMain([handle] { handle.resume(); });
}

AsyncMutex::Guard AsyncMutex::LockAwaiter::await_resume() {
    onStop_.reset();
    if (stop_.stop_requested()) {
        // A waiter stopped without a grant holds nothing; unlocking for it would release another
        // task's lock.
        if (granted_) {
            mutex_.unlock();
        }
        throw runtime::CancelledError();
    }
    return Guard(&mutex_);
}

} // namespace tandrel::ios
