#include "session/TcpListener.h"

#include "runtime/CancelledError.h"
#include "session/SocketSetup.h"

#include <cerrno>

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
    try {
        bound = detail::socketPort(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    return std::unique_ptr<TcpListener>(new TcpListener(fd, bound));
}

std::unique_ptr<TcpSocket> TcpListener::accept(std::stop_token stop) {
    const std::stop_callback interrupt(stop, [this] { handle_.interrupt(); });
    while (true) {
        runtime::throwIfStopped(stop);
        int accepted = -1;
        {
            const auto lease = handle_.acquire();
            accepted = ::accept4(lease.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted < 0) {
                runtime::throwIfStopped(stop);
                if (errno == EINTR) {
                    continue;
                }
                throw socketFailure("accept");
            }
        }
        try {
            detail::setFlag(accepted, IPPROTO_TCP, TCP_NODELAY);
        } catch (...) {
            ::close(accepted);
            throw;
        }
        return std::make_unique<TcpSocket>(accepted);
    }
}

} // namespace tandrel::session
