#pragma once

#include <optional>
#include <string>

// One app per state directory: an exclusive lock on a file in it, held for the life of the
// object and let go by the kernel when the process ends, however it ends. No socket file or
// other state can make a second app believe it is the first.
namespace tandrel::ios {

class StateLock {
public:
    // Takes the lock on "<dir>/.lock", making the directory when missing; none when another
    // process holds it or the file cannot be opened.
    static std::optional<StateLock> acquire(const std::string& dir);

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
