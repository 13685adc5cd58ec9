#pragma once

#include "session/TcpListener.h"
#include "session/TcpSocket.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tandrel::session::testing {

// Two ends of one TCP connection over the loopback interface.
struct LoopbackPair {
    std::unique_ptr<TcpSocket> client;
    std::unique_ptr<TcpSocket> server;
};

inline LoopbackPair connectLoopback() {
    auto listener = TcpListener::bind("127.0.0.1", 0);
    LoopbackPair pair;
    std::jthread acceptor([&] { pair.server = listener->accept(); });
    pair.client = TcpSocket::connect("127.0.0.1", listener->boundPort(), 5'000);
    acceptor.join();
    listener->close();
    return pair;
}

// A connection to an IPv4 loopback port from a chosen loopback source address (127.0.0.2 and the
// rest of 127.0.0.0/8 need no setup), standing for another host on the network.
inline std::unique_ptr<TcpSocket> connectFrom(const std::string& source, std::int32_t port,
                                              const std::string& host = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("socket");
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
        ::inet_pton(AF_INET, host.c_str(), &remote.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof(remote)) != 0) {
        const int error = errno;
        ::close(fd);
        throw std::runtime_error("connect from " + source + " failed (errno " + std::to_string(error) + ")");
    }
    return std::make_unique<TcpSocket>(fd);
}

} // namespace tandrel::session::testing
