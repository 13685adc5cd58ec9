/*
 * Turns a host and port into a connected or listening descriptor. createSocket looks the host up
 * and gives each address a fresh socket, which setUp either connects through connectSocket or
 * binds and listens on. A TransportException closes that socket and moves the walk on to the next
 * address; any other exception closes it and ends the walk. The caller owns the descriptor
 * returned and can ask socketPort for its local port.
 */
#include "session/SocketSetup.h"

#include "runtime/CancelledError.h"
#include "session/SocketHandle.h"
#include "session/TransportException.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tandrel::session::detail {
namespace {

constexpr int kListenBacklog = 128;
// What an accepted connection holds received but not yet read (Linux doubles it for its own
// bookkeeping): far more than a LAN's bandwidth-delay product, and well under an 8 MiB chunk, so
// that what this side's TCP acknowledged to a sender is never much ahead of what was read and
// checked. Set before listen, so the window the handshake announces already fits it.
constexpr int kReceiveBuffer = 2 << 20;

// Frees the resolver's list on every way out of createSocket, exceptions included.
struct AddressListDeleter {
    void operator()(addrinfo* list) const noexcept { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

// Connects one looked-up address through a non-blocking connect and poll, so the time-out is
// ours and not the kernel's minutes-long SYN retry budget.
void connectSocket(int fd, const addrinfo& address, std::int64_t timeoutMs, const std::stop_token& stop) {
    // Kept so that the last step can restore the socket's original mode.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        throw socketFailure("nonblocking setup");
    }
    if (::connect(fd, address.ai_addr, address.ai_addrlen) < 0) {
        // An interrupted connect goes on in the background just like one in progress, so both are
        // waited for below; calling connect again would not restart it.
        if (errno != EINPROGRESS && errno != EINTR) {
            throw socketFailure("connect");
        }
        // Shutting a connecting socket down aborts the attempt and wakes the poll.
        const std::stop_callback interrupt(stop, [fd] { ::shutdown(fd, SHUT_RDWR); });
        // The limit covers the whole attempt, not each poll. With a timeoutMs of 10,000 and a
        // signal interrupting the poll after 3,000 ms, the next poll waits at most 7,000. The
        // steady clock keeps changes of the wall clock out of this sum.
        const auto mark = std::chrono::steady_clock::now();
        while (true) {
            runtime::throwIfStopped(stop);
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - mark).count();
            const std::int64_t remaining = timeoutMs - elapsed;
            if (remaining <= 0) {
                throw TransportException("TCP connect timed out");
            }
            pollfd entry{fd, POLLOUT, 0};
            const int ready = ::poll(&entry, 1, static_cast<int>(remaining));
            if (ready < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw socketFailure("connect poll");
            }
            if (ready == 0) {
                throw TransportException("TCP connect timed out");
            }
            // The stop callback's shutdown also wakes the poll, so the token is checked before the
            // socket's status; otherwise a cancelled connect could be reported as a failed one.
            runtime::throwIfStopped(stop);
            // A ready poll says only that the attempt is over. SO_ERROR tells how: 0 for
            // connected, otherwise the errno of the failure.
            int pending = 0;
            socklen_t length = sizeof(pending);
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) < 0) {
                throw socketFailure("connect status");
            }
            if (pending != 0) {
                std::string failure = "TCP connect failed (errno " + std::to_string(pending) + ")";
                // Given its own type so that createSocket can remember that something answered,
                // even if later addresses fail in another way.
                if (pending == ECONNRESET) {
                    throw ResetWhileConnecting(std::move(failure));
                }
                throw TransportException(std::move(failure));
            }
            break;
        }
    }
    // Callers get a socket in the mode it was created with, so later reads and writes block.
    if (::fcntl(fd, F_SETFL, flags) < 0) {
        throw socketFailure("blocking setup");
    }
}

void setUp(int fd, const addrinfo& address, bool passive, std::int64_t timeoutMs, const std::stop_token& stop) {
    if (!passive) {
        setFlag(fd, IPPROTO_TCP, TCP_NODELAY);
        connectSocket(fd, address, timeoutMs, stop);
        return;
    }
    // Lets a restarted listener bind its port while connections of the previous one linger in
    // TIME_WAIT.
    setFlag(fd, SOL_SOCKET, SO_REUSEADDR);
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof(kReceiveBuffer)) < 0) {
        throw socketFailure("option setup");
    }
    if (address.ai_family == AF_INET6) {
        // A listener on "::" serves IPv4 peers too, whatever the system's default says.
        const int off = 0;
        if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off)) < 0) {
            throw socketFailure("option setup");
        }
    }
    if (::bind(fd, address.ai_addr, address.ai_addrlen) < 0) {
        throw socketFailure("bind");
    }
    if (::listen(fd, kListenBacklog) < 0) {
        throw socketFailure("listen");
    }
}

} // namespace

void setFlag(int fd, int level, int option) {
    const int on = 1;
    if (::setsockopt(fd, level, option, &on, sizeof(on)) < 0) {
        throw socketFailure("option setup");
    }
}

int createSocket(const std::string& host, std::int32_t port, bool passive, std::int64_t timeoutMs,
                 std::stop_token stop) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (result != 0) {
        throw TransportException("TCP address lookup failed (" + std::to_string(result) + ")");
    }
    const AddressList list(found);
    // Holds the failure to throw if the walk ends without a socket. This first text is replaced by
    // each address that fails, so the last one's failure is what the caller sees.
    std::optional<TransportException> pending(std::in_place, "TCP address has no usable socket");
    bool answered = false;
    for (const addrinfo* address = list.get(); address != nullptr; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) {
            pending.emplace(socketFailure("socket creation"));
            continue;
        }
        try {
            setUp(fd, *address, passive, timeoutMs, stop);
            return fd;
        } catch (const TransportException& failure) {
            ::close(fd);
            // Once true it stays true. If the first address resets and the second fails with errno
            // 111, the walk ends in a ResetWhileConnecting carrying the errno 111 text.
            answered = answered || dynamic_cast<const ResetWhileConnecting*>(&failure) != nullptr;
            pending.emplace(failure);
        } catch (...) {
            ::close(fd);
            throw;
        }
    }
    if (answered) {
        throw ResetWhileConnecting(pending->message());
    }
    throw *pending;
}

// For a socket bound to port 0 this yields the port the system chose. The storage type is large
// enough for either family, and ntohs converts the port from network byte order.
std::int32_t socketPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
        throw socketFailure("local address");
    }
    switch (address.ss_family) {
    case AF_INET:
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    case AF_INET6:
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    default:
        throw TransportException("unsupported TCP address family");
    }
}

} // namespace tandrel::session::detail
