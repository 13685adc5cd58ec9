#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace tandrel::transfer {

// A mutex that runs `released` each time it has been unlocked. The coordinator only stages the
// job lists it publishes under its lock and delivers them there, so no subscriber runs while the
// lock is held and one may call back in; the flow keeps the values in the order they were staged.
// Usable with std::lock_guard and std::unique_lock.
class DeliveringLock {
public:
    explicit DeliveringLock(std::function<void()> released) : released_(std::move(released)) {}
    DeliveringLock(const DeliveringLock&) = delete;
    DeliveringLock& operator=(const DeliveringLock&) = delete;

    void lock() { mutex_.lock(); }
    bool try_lock() { return mutex_.try_lock(); }
    // A subscriber must not throw: what it was told is stored already, and nobody could take its
    // failure here.
    void unlock() noexcept {
        mutex_.unlock();
        released_();
    }

private:
    std::mutex mutex_;
    const std::function<void()> released_;
};

} // namespace tandrel::transfer
