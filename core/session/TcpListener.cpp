/*
 * Opens a listening socket and hands out its connections. bind gets a descriptor from
 * createSocket, reads back the real port and gives both to a TcpListener; accept is acceptFrom
 * without the address. Each accept call runs under a lease of the handle, so closing or stopping
 * from another thread wakes it while the descriptor number stays reserved.
 */
#include "session/TcpListener.h"

#include "runtime/CancelledError.h"
#include "session/SocketSetup.h"

#include <array>
#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tandrel::session {

std::unique_ptr<TcpListener> TcpListener::bind(const std::string& host, std::int32_t port) {
    if (port < 0 || port > 65'535) {
        throw TransportException("invalid TCP port");
    }
    // Binding does not use the connect time-out.
    const int fd = detail::createSocket(host, port, true, 0, {});
    std::int32_t bound = 0;
    // Nothing owns fd until the TcpListener is built, so a failure here must close it by hand.
    try {
        bound = detail::socketPort(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    return std::unique_ptr<TcpListener>(new TcpListener(fd, bound));
}

namespace {

// The peer's address as text; an IPv4-mapped IPv6 address as the IPv4 address it carries.
std::string numericAddress(const sockaddr_storage& peer) {
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (peer.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
        ::inet_ntop(AF_INET, &v4.sin_addr, text.data(), text.size());
    } else if (peer.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
        // The IPv4 address is the last four of the sixteen bytes, hence the offset of 12.
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
            ::inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text.data(), text.size());
        } else {
            ::inet_ntop(AF_INET6, &v6.sin6_addr, text.data(), text.size());
        }
    }
    // For another address family the zeroed buffer gives an empty string.
    return text.data();
}

} // namespace

std::unique_ptr<TcpSocket> TcpListener::accept(std::stop_token stop) {
    return acceptFrom(std::move(stop)).socket;
}

TcpListener::Incoming TcpListener::acceptFrom(std::stop_token stop) {
    // With a token already triggered the callback runs right here, so the listener is shut down
    // before the check below throws.
    const std::stop_callback interrupt(stop, [this] { handle_.interrupt(); });
    while (true) {
        runtime::throwIfStopped(stop);
        int accepted = -1;
        sockaddr_storage peer{};
        socklen_t peerSize = sizeof(peer);
        {
            const auto lease = handle_.acquire();
            accepted = ::accept4(lease.fd(), reinterpret_cast<sockaddr*>(&peer), &peerSize, SOCK_CLOEXEC);
            if (accepted < 0) {
                // A stop makes accept fail through the shutdown, so it is checked first and
                // reported as a cancellation, not as a failed accept.
                runtime::throwIfStopped(stop);
                if (errno == EINTR) {
                    continue;
                }
                throw socketFailure("accept");
            }
        }
        // The new descriptor has no owner until the TcpSocket is made, so a failed option closes
        // it here.
        try {
            detail::setFlag(accepted, IPPROTO_TCP, TCP_NODELAY);
        } catch (...) {
            ::close(accepted);
            throw;
        }
        return {std::make_unique<TcpSocket>(accepted), numericAddress(peer)};
    }
}

} // namespace tandrel::session
