#pragma once

#include "session/SocketHandle.h"
#include "wire/MessageChannel.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>

// A connected TCP stream over the POSIX calls: exact-length reads and writes, a connect time-out
// per looked-up address, a receive time-out and an idempotent close that may run on any thread
// and ends every blocked call. Every failure is a TransportException naming the operation and
// the error number. Callers run at most one read and one write at a time.
//
// A stop token given to a blocking call is looked at before every system call; triggered while
// the call is blocked, it shuts the socket down so the call returns, and the call then throws
// CancelledError. The socket is of no further use after that.
namespace tandrel::session {

class TcpSocket {
public:
    // Takes ownership of an already connected descriptor.
    explicit TcpSocket(int descriptor) noexcept;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;
    ~TcpSocket() = default;

    // Tries each address of `host` in the resolver's order, each with the whole time-out, and
    // returns a blocking socket with Nagle's algorithm off. A connection that cannot be made
    // fails with ConnectFailed, with the text of the last address tried; when an address took the
    // connection and reset it at once, it is a lost connection (TransportException), since
    // something answered.
    static std::unique_ptr<TcpSocket> connect(const std::string& host, std::int32_t port, std::int64_t timeoutMs,
                                              std::stop_token stop = {});

    // Returns once exactly the requested bytes are stored; a peer that closes first gives
    // EndOfStream with the bytes of this call. An empty range returns at once.
    void readFully(std::span<std::uint8_t> buffer, std::stop_token stop = {});
    void readFully(std::span<std::uint8_t> buffer, std::int64_t offset, std::int64_t length, std::stop_token stop = {});

    // Returns once exactly the given bytes are sent. A peer that has gone away gives the "write"
    // failure and never a signal.
    void writeFully(std::span<const std::uint8_t> buffer, std::stop_token stop = {});
    void writeFully(std::span<const std::uint8_t> buffer, std::int64_t offset, std::int64_t length,
                    std::stop_token stop = {});

    // Sends `head` and then `body` with one gathering call per round, so a small frame leaves in
    // one segment instead of waiting for delayed acknowledgements.
    void writeFully(std::span<const std::uint8_t> head, std::span<const std::uint8_t> body, std::stop_token stop);

    // Reads what the socket holds, up to the buffer's size, without waiting: 0 when it holds
    // nothing, also at the end of the stream or after a failure of the connection, which a read
    // that may wait then reports. A socket closed on this side fails as a read does.
    std::size_t readNow(std::span<std::uint8_t> buffer);

    // The receive time-out of every later read; 1 to 2,147,483,647 ms.
    void setReadTimeout(std::int64_t ms);

    // How far the bytes written so far have got: `written` in all, of which the peer's TCP has
    // acknowledged `acknowledged`. When the kernel cannot say (the socket is closed), the last
    // acknowledged figure stands: nothing counts as taken unless the peer said so.
    using Delivery = wire::MessageChannel::Delivery;
    Delivery delivery() noexcept;

    // Idempotent; blocked calls end with end of stream or an error.
    void close();

    // Ends the connection with a reset: the other side reads a failed connection, not an end of
    // stream that would look like a refusal. For a socket that no call uses yet.
    void abort() noexcept { handle_.abort(); }

private:
    SocketHandle handle_;
    std::atomic<std::int64_t> written_{0};
    std::atomic<std::int64_t> acknowledged_{0};
};

} // namespace tandrel::session
