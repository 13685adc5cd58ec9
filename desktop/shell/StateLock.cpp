/*
 * Ties an flock on an open descriptor to a movable object, whose destructor closes the descriptor.
 */
#include "desktop/shell/StateLock.h"

#include "desktop/services/IosPaths.h"

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace tandrel::ios {

std::variant<StateLock, StateLock::Refusal> StateLock::acquire(const std::string& dir) {
    try {
        ensureIosDirectory(dir);
    } catch (const std::exception&) {
        return Refusal::UNAVAILABLE;
    }
    // Close-on-exec: a program the app starts (an opener) must not keep the lock after it.
    const int fd = ::open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return Refusal::UNAVAILABLE;
    }
    int locked = -1;
    do {
        // With LOCK_NB a held lock fails at once with EWOULDBLOCK instead of waiting; only EINTR
        // is retried.
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // Saved first, since close may overwrite errno and HELD would then read as UNAVAILABLE.
        const int cause = errno;
        ::close(fd);
        return cause == EWOULDBLOCK ? Refusal::HELD : Refusal::UNAVAILABLE;
    }
    return StateLock(fd);
}

// The source keeps -1, so its destructor closes nothing and the lock outlives it.
StateLock::StateLock(StateLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

StateLock::~StateLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

} // namespace tandrel::ios
