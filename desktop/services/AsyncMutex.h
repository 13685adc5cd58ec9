#pragma once

#include <coroutine>
#include <list>
#include <optional>
#include <stop_token>
#include <utility>

// A mutex for main-thread tasks: `auto guard = co_await mutex.lock(stop);` holds it until the
// guard goes. Not reentrant. Waiters are served first come, first served; unlocking hands the
// mutex straight to the next waiter and resumes it through the main loop, never inside unlock.
// A waiter whose stop is requested leaves the queue and fails with CancelledError; one that was
// handed the mutex but is stopped before it resumes passes the mutex on and fails the same way.
// Main thread only, stop requests included.
namespace tandrel::ios {

class AsyncMutex {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
        Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept;
        ~Guard() { unlock(); }

        bool ownsLock() const noexcept { return mutex_ != nullptr; }
        // Early release; the destructor then does nothing.
        void unlock();

    private:
        AsyncMutex* mutex_ = nullptr;
    };

    class LockAwaiter {
    public:
        LockAwaiter(AsyncMutex& mutex, std::stop_token stop) : mutex_(mutex), stop_(std::move(stop)) {}
        // Copies only what a waiter starts with: copy before awaiting, never after.
        LockAwaiter(const LockAwaiter& other) : mutex_(other.mutex_), stop_(other.stop_) {}
        LockAwaiter& operator=(const LockAwaiter&) = delete;

        bool await_ready();
        void await_suspend(std::coroutine_handle<> handle);
        Guard await_resume();

    private:
        friend class AsyncMutex;
        struct Cancel {
            LockAwaiter* awaiter;
            void operator()() const noexcept;
        };

        AsyncMutex& mutex_;
        std::stop_token stop_;
        std::coroutine_handle<> handle_;
        bool granted_ = false;
        std::optional<std::stop_callback<Cancel>> onStop_;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // Takes the mutex when it is free; a guard that owns nothing when it is not.
    Guard tryLock();
    LockAwaiter lock(std::stop_token stop = {}) { return LockAwaiter(*this, std::move(stop)); }
    bool locked() const noexcept { return locked_; }

private:
    void unlock();

    bool locked_ = false;
    std::list<LockAwaiter*> waiters_;
};

} // namespace tandrel::ios
