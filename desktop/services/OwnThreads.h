#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

// The threads of their own that long-lived or long-waiting work runs on (`onThread`). None is
// left to run on its own: when the app ends, every one still running is told to stop and joined,
// within a bound, before the application object and the process's statics go. Any thread.
namespace tandrel::ios {

class OwnThreads {
public:
    // The app's: never destroyed, so a thread ending during static destruction finds it.
    static OwnThreads& shared();

    OwnThreads() = default;
    // Stops and joins whatever still runs, without a bound.
    ~OwnThreads();
    OwnThreads(const OwnThreads&) = delete;
    OwnThreads& operator=(const OwnThreads&) = delete;

    // Runs `body`, which must not throw, on a thread of its own; its token is stopped by
    // `stopAndJoin`.
    void start(std::function<void(std::stop_token)> body);

    // Tells every thread running now to stop and joins those that end within `limit`. True when
    // none is left. Threads started later get a token of their own, not yet stopped.
    bool stopAndJoin(std::chrono::milliseconds limit);

private:
    // Joins the threads that have ended, outside the lock.
    void reap();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::stop_source stopping_;
    std::uint64_t nextId_ = 0;
    std::map<std::uint64_t, std::thread> running_;
    // Ended, not yet joined.
    std::vector<std::thread> finished_;
};

} // namespace tandrel::ios
