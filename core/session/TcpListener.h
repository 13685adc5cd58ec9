#pragma once

#include "session/SocketHandle.h"
#include "session/TcpSocket.h"

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

// A listening TCP socket. Made only by bind; closing it from any thread ends a blocked accept.
namespace tandrel::session {

class TcpListener {
public:
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;
    ~TcpListener() = default;

    // Port 0 lets the system choose; boundPort tells which. A listener on "::" takes IPv4 too.
    static std::unique_ptr<TcpListener> bind(const std::string& host, std::int32_t port);

    std::int32_t boundPort() const noexcept { return boundPort_; }

    // The next incoming connection, with Nagle's algorithm off. No time-out. A triggered stop
    // token shuts the listener down and throws CancelledError.
    std::unique_ptr<TcpSocket> accept(std::stop_token stop = {});

    // An accepted connection and the numeric address it came from. An IPv4 peer of a listener on
    // "::" reads as plain IPv4 ("127.0.0.2", not "::ffff:127.0.0.2"), so one host has one
    // address whichever way it came in.
    struct Incoming {
        std::unique_ptr<TcpSocket> socket;
        std::string address;
    };
    Incoming acceptFrom(std::stop_token stop = {});

    void close() { handle_.close(); }

private:
    TcpListener(int descriptor, std::int32_t port) noexcept : handle_(descriptor), boundPort_(port) {}

    SocketHandle handle_;
    std::int32_t boundPort_;
};

} // namespace tandrel::session
