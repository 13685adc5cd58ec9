#pragma once

#include "session/TcpListener.h"
#include "session/TcpSocket.h"

#include <memory>
#include <thread>
#include <utility>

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

} // namespace tandrel::session::testing
