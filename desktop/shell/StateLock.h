#pragma once

#include <string>
#include <variant>

// One app per state directory: an exclusive lock on a file in it, held for the life of the
// object and let go by the kernel when the process ends, however it ends. No socket file or
// other state can make a second app believe it is the first.
namespace tandrel::ios {

class StateLock {
public:
    // Why there is no lock.
    enum class Refusal {
        // Another process holds it: an app runs, or is starting, on this state.
        HELD,
        // The directory or its lock file cannot be made or opened.
        UNAVAILABLE,
    };

    // Takes the lock on "<dir>/.lock", making the directory when missing.
    static std::variant<StateLock, Refusal> acquire(const std::string& dir);

    StateLock(StateLock&& other) noexcept;
    StateLock& operator=(StateLock&&) = delete;
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
    ~StateLock();

private:
    explicit StateLock(int fd) noexcept : fd_(fd) {}

    int fd_;
};

} // namespace tandrel::ios
