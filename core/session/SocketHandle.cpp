/*
 * Counts the calls using one descriptor and settles which of them closes it. acquire adds a user
 * under the mutex and the lease's destructor takes it off through release; close and abort set
 * closed_, after which acquire throws. Whoever finds closed_ set with no users left takes the
 * number out of fd_, leaving -1, and closes it outside the lock.
 */
#include "session/SocketHandle.h"

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace tandrel::session {

TransportException socketFailure(std::string_view operation) {
    // Read first, because building the text below may allocate and change errno.
    const int error = errno;
    return TransportException("TCP " + std::string(operation) + " failed (errno " + std::to_string(error) + ")");
}

SocketHandle::~SocketHandle() {
    // No lease can outlive the object that hands them out, so nobody uses the descriptor now.
    if (fd_ >= 0) {
        if (!closed_) {
            ::shutdown(fd_, SHUT_RDWR);
        }
        ::close(fd_);
    }
}

SocketHandle::Lease SocketHandle::acquire() {
    std::lock_guard lock(mutex_);
    if (closed_) {
        throw TransportException("TCP socket is closed");
    }
    ++users_;
    return Lease(*this, fd_);
}

void SocketHandle::release() noexcept {
    int fd = -1;
    {
        std::lock_guard lock(mutex_);
        --users_;
        // If close runs while two calls hold leases, users_ falls from 2 to 1 to 0 and only the
        // second release closes the descriptor.
        if (closed_ && users_ == 0) {
            fd = fd_;
            fd_ = -1;
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

void SocketHandle::close() {
    std::optional<TransportException> shutdownFailure;
    int fd = -1;
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        closed_ = true;
        if (::shutdown(fd_, SHUT_RDWR) < 0 && errno != ENOTCONN && errno != EINVAL) {
            shutdownFailure.emplace(socketFailure("shutdown"));
        }
        if (users_ == 0) {
            fd = fd_;
            fd_ = -1;
        }
    }
    if (fd >= 0 && ::close(fd) < 0) {
        throw socketFailure("close");
    }
    // Reported only now, so that a failed shutdown does not keep the descriptor from being closed.
    if (shutdownFailure) {
        throw *shutdownFailure;
    }
}

void SocketHandle::abort() noexcept {
    int fd = -1;
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        closed_ = true;
        // The number must stay valid for the lease holders, so the last release closes it, without
        // the linger option set below.
        if (users_ > 0) {
            ::shutdown(fd_, SHUT_RDWR);
            return;
        }
        fd = std::exchange(fd_, -1);
    }
    // A zero linger time makes close send a reset and drop what is unsent or unread.
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
}

void SocketHandle::interrupt() noexcept {
    std::lock_guard lock(mutex_);
    if (!closed_ && fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
    }
}

} // namespace tandrel::session
