#pragma once

#include "session/TransportException.h"

#include <mutex>
#include <string_view>

// One socket descriptor shared by the calls of a socket and by its close, which may run on any
// thread. Every system call holds a lease on the descriptor. Closing shuts the socket down at
// once, so every blocked call returns, but the descriptor itself is released only when the last
// lease ends: its number can then never be reused by another socket or file while a call that
// loaded it is still on its way.
namespace tandrel::session {

// "TCP " + operation + " failed (errno " + n + ")", n being errno at the time of the call.
TransportException socketFailure(std::string_view operation);

class SocketHandle {
public:
    class Lease {
    public:
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { handle_.release(); }
        int fd() const noexcept { return fd_; }

    private:
        friend class SocketHandle;
        Lease(SocketHandle& handle, int fd) : handle_(handle), fd_(fd) {}
        SocketHandle& handle_;
        int fd_;
    };

    explicit SocketHandle(int fd) noexcept : fd_(fd) {}
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    ~SocketHandle();

    // Fails with "TCP socket is closed" once close has begun.
    Lease acquire();

    // Idempotent. Shuts the socket down (ENOTCONN and EINVAL do not count) and closes the
    // descriptor now when no call holds it, else when the last one leaves. A failure of close
    // is thrown first, then a kept shutdown failure. A deferred close has no caller to report
    // to: its descriptor is gone either way.
    void close();

    // Shuts the socket down without closing it, so a blocked call returns; a cancelled caller
    // uses this. Errors are of no interest: the socket is dead to its caller either way.
    void interrupt() noexcept;

    // Closes with a reset instead of an orderly end, so the other side reads a failed connection
    // and never an end of stream; while a call holds the descriptor it is only shut down, as by
    // close. Idempotent; errors are of no interest.
    void abort() noexcept;

private:
    void release() noexcept;

    mutable std::mutex mutex_;
    int fd_;
    int users_ = 0;
    bool closed_ = false;
};

} // namespace tandrel::session
