/*
 * Moves bytes over one connected descriptor. Each system call runs under a lease taken from the
 * handle, and in the blocking loops a stop callback interrupts the handle so that a waiting call
 * returns; when nothing was transferred, the loop asks the stop token before it judges the result.
 * Writes add to a running total, which delivery() sets against the kernel's count of
 * unacknowledged bytes. The overloads with an offset check their range and pass a subspan to the
 * same loops.
 */
#include "session/TcpSocket.h"

#include "runtime/CancelledError.h"
#include "session/SocketSetup.h"
#include "session/TcpArguments.h"
#include "session/TransportException.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace tandrel::session {
namespace {

// `lowest` decides whether small numbers pass: with 1, as connect() gives it, 0 and 65,536 fail
// while 1 and 65,535 pass.
void checkPort(std::int32_t port, std::int32_t lowest) {
    if (port < lowest || port > 65'535) {
        throw TransportException("invalid TCP port");
    }
}

} // namespace

TcpSocket::TcpSocket(int descriptor) noexcept : handle_(descriptor) {}

std::unique_ptr<TcpSocket> TcpSocket::connect(const std::string& host, std::int32_t port, std::int64_t timeoutMs,
                                              std::stop_token stop) {
    // Both checks stand outside the try, so an invalid port leaves as a plain TransportException
    // and is not rewrapped as ConnectFailed.
    checkTimeout(timeoutMs);
    checkPort(port, 1);
    try {
        return std::make_unique<TcpSocket>(detail::createSocket(host, port, false, timeoutMs, std::move(stop)));
    } catch (const detail::ResetWhileConnecting&) {
        // Has to be handled first: the next handler would turn the reset into ConnectFailed, which
        // says that nothing answered.
        throw;
    } catch (const TransportException& failure) {
        throw ConnectFailed(failure.message(), std::current_exception());
    }
}

void TcpSocket::readFully(std::span<std::uint8_t> buffer, std::stop_token stop) {
    if (buffer.empty()) {
        return;
    }
    // On a token already stopped the callback runs at once, and throwIfStopped then ends the call
    // before any recv. The callback's destructor waits for a run on another thread, so `this` is
    // not used after the return.
    const std::stop_callback interrupt(stop, [this] { handle_.interrupt(); });
    std::size_t received = 0;
    while (received < buffer.size()) {
        runtime::throwIfStopped(stop);
        const auto lease = handle_.acquire();
        const ssize_t count = ::recv(lease.fd(), buffer.data() + received, buffer.size() - received, 0);
        if (count > 0) {
            // recv may give less than asked: with a buffer of 10 and 4 bytes received, the next
            // round asks for 6 at position 4. The receive time-out counts for each recv and not
            // for the whole call.
            received += static_cast<std::size_t>(count);
        } else if (stop.stop_requested()) {
            // Asked before the zero case, because the shutdown made by the interrupt also lets
            // recv return 0, which would otherwise pass for the peer's end of stream.
            throw runtime::CancelledError();
        } else if (count == 0) {
            throw EndOfStream(static_cast<std::int32_t>(
                std::min<std::size_t>(received, static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))));
        } else if (errno != EINTR) {
            // A receive time-out arrives here as EAGAIN.
            throw socketFailure("read");
        }
    }
}

void TcpSocket::readFully(std::span<std::uint8_t> buffer, std::int64_t offset, std::int64_t length,
                          std::stop_token stop) {
    // Must come before the subspan, which checks no range itself; the casts would turn a negative
    // offset or length into a huge one.
    checkBuffer(buffer.size(), offset, length);
    readFully(buffer.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)), std::move(stop));
}

void TcpSocket::writeFully(std::span<const std::uint8_t> buffer, std::stop_token stop) {
    writeFully(buffer, {}, std::move(stop));
}

void TcpSocket::writeFully(std::span<const std::uint8_t> buffer, std::int64_t offset, std::int64_t length,
                           std::stop_token stop) {
    checkBuffer(buffer.size(), offset, length);
    writeFully(buffer.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)), std::move(stop));
}

void TcpSocket::writeFully(std::span<const std::uint8_t> head, std::span<const std::uint8_t> body,
                           std::stop_token stop) {
    const std::size_t total = head.size() + body.size();
    if (total == 0) {
        return;
    }
    const std::stop_callback interrupt(stop, [this] { handle_.interrupt(); });
    std::size_t sent = 0;
    while (sent < total) {
        runtime::throwIfStopped(stop);
        // Rebuilt from `sent` each round, since a partial send can end in either range. With a
        // head of 4, a body of 10 and 6 bytes sent, the head is left out, bodySent is 2 and one
        // part of 8 bytes remains.
        iovec parts[2];
        int count = 0;
        if (sent < head.size()) {
            // iovec has no const pointer, hence the cast; sendmsg only reads the bytes.
            parts[count++] = {const_cast<std::uint8_t*>(head.data()) + sent, head.size() - sent};
        }
        const std::size_t bodySent = sent > head.size() ? sent - head.size() : 0;
        if (bodySent < body.size()) {
            parts[count++] = {const_cast<std::uint8_t*>(body.data()) + bodySent, body.size() - bodySent};
        }
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<std::size_t>(count);
        const auto lease = handle_.acquire();
        // MSG_NOSIGNAL: a peer that has gone away must give EPIPE, never SIGPIPE.
        const ssize_t written = ::sendmsg(lease.fd(), &message, MSG_NOSIGNAL);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
            // Counted after each partial send, so the total includes the bytes of a write that
            // fails or is cancelled later.
            written_.fetch_add(written);
        } else if (stop.stop_requested()) {
            throw runtime::CancelledError();
        } else if (written == 0) {
            // Bytes are still due here, so going round again on 0 could loop forever.
            throw TransportException("TCP write made no progress");
        } else if (errno != EINTR) {
            throw socketFailure("write");
        }
    }
}

std::size_t TcpSocket::readNow(std::span<std::uint8_t> buffer) {
    if (buffer.empty()) {
        return 0;
    }
    const auto lease = handle_.acquire();
    const ssize_t count = ::recv(lease.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

void TcpSocket::setReadTimeout(std::int64_t ms) {
    checkTimeout(ms);
    timeval value{};
    // 1500 ms become 1 s and 500,000 microseconds. Both fields at zero would mean no time-out at
    // all.
    value.tv_sec = static_cast<time_t>(ms / 1000);
    value.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    const auto lease = handle_.acquire();
    if (::setsockopt(lease.fd(), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof(value)) < 0) {
        throw socketFailure("timeout setup");
    }
}

TcpSocket::Delivery TcpSocket::delivery() noexcept {
    // Written first: a write that lands meanwhile can only make the acknowledged figure smaller.
    const std::int64_t written = written_.load();
    try {
        const auto lease = handle_.acquire();
        // Bytes sent and not yet acknowledged, a reset connection's included: the kernel keeps
        // counting from the last acknowledgement.
        int unacknowledged = 0;
        if (::ioctl(lease.fd(), SIOCOUTQ, &unacknowledged) == 0) {
            // 1000 written and 300 unacknowledged give 700. A write landing after the total was
            // read can push the kernel's count above it, hence the floor of 0.
            const std::int64_t acknowledged = std::max<std::int64_t>(0, written - unacknowledged);
            std::int64_t known = acknowledged_.load();
            // Only ever raises the stored figure. A failed exchange reloads `known`, so the loop
            // also ends when another thread has stored an equal or higher one.
            while (acknowledged > known && !acknowledged_.compare_exchange_weak(known, acknowledged)) {
            }
        }
    } catch (const TransportException&) {
        // Closed: what was acknowledged before stands.
    }
    return {written, acknowledged_.load()};
}

void TcpSocket::close() {
    handle_.close();
}

} // namespace tandrel::session
