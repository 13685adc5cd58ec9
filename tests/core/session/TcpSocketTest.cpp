/*
 * Drives TcpListener, TcpSocket and SocketHandle against the host's own network stack, over
 * loopback or a local socket pair. Most tests take a connected client and server from
 * connectLoopback, act on one end and check the bytes, the counters or the failure message that
 * result. Where a call has to block while the test goes on, it runs on its own std::jthread, which
 * is joined before the results it wrote are read. Tests that need IPv6 or a full accept queue skip
 * themselves on hosts that do not offer it.
 */
#include "Eventually.h"
#include "LoopbackPair.h"

#include "session/TransportException.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tandrel::session {
namespace {

using testing::connectFrom;
using testing::connectLoopback;
using testing::eventually;

// Turns an expected exception into its message, so one EXPECT_EQ checks both that the call failed
// and why. A call that returns normally gives "no failure", which then shows up as a mismatch. The
// catch is by reference to Failure, so derived types such as EndOfStream count too; an unrelated
// type passes through and fails the test.
template <class Failure = TransportException> std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "no failure";
}

TEST(TcpSocketTest, ArgumentsAreRefusedBeforeAnyLookup) {
    struct Row {
        std::string name;
        std::function<void()> call;
        std::string message;
    };
    // 65'536 is one past the largest 16-bit port, and 2'147'483'648 is one past the largest signed
    // 32-bit value. The row with port 0 and timeout 0 breaks two rules at once, so its message
    // shows that the timeout is checked first. Port 0 is refused only for connect; bind takes it
    // as a request for a free port, as the tests below rely on.
    const Row rows[] = {
        {"bind port 65536", [] { TcpListener::bind("127.0.0.1", 65'536); }, "invalid TCP port"},
        {"bind port -1", [] { TcpListener::bind("127.0.0.1", -1); }, "invalid TCP port"},
        {"connect port 0", [] { TcpSocket::connect("127.0.0.1", 0, 1'000); }, "invalid TCP port"},
        {"timeout checked before port", [] { TcpSocket::connect("127.0.0.1", 0, 0); }, "invalid TCP timeout"},
        {"timeout past 32 bits", [] { TcpSocket::connect("127.0.0.1", 1, 2'147'483'648); }, "invalid TCP timeout"},
        {"unresolvable host", [] { TcpSocket::connect("", 80, 1'000); }, "TCP address lookup failed (-2)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(failureOf(row.call), row.message);
    }
}

TEST(TcpSocketTest, BindsAnEphemeralPortAndCarriesBytes) {
    auto pair = connectLoopback();
    std::array<std::uint8_t, 5> sent{1, 2, 3, 4, 5};
    pair.client->writeFully(sent);
    // Starts zeroed, so the comparison holds only if the five bytes really arrived, in order.
    std::array<std::uint8_t, 5> received{};
    pair.server->readFully(received);
    EXPECT_EQ(received, sent);
}

TEST(TcpSocketTest, ListenerOnAnyIpv6AddressTakesIpv4Peers) {
    std::unique_ptr<TcpListener> listener;
    // Only the bind is inside the try, so a failure in the later accept or connect still fails the
    // test instead of skipping it.
    try {
        listener = TcpListener::bind("::", 0);
    } catch (const TransportException&) {
        GTEST_SKIP() << "no IPv6 on this host";
    }
    // Declared before the acceptor thread that writes it by reference: the jthread is destroyed,
    // and so joined, before this variable goes away.
    std::unique_ptr<TcpSocket> server;
    std::jthread acceptor([&] { server = listener->accept(); });
    // An IPv6 socket takes IPv4 peers only while its IPV6_V6ONLY option is off, so this connect
    // depends on how the listener set up its socket.
    auto client = TcpSocket::connect("127.0.0.1", listener->boundPort(), 5'000);
    acceptor.join();
    ASSERT_NE(server, nullptr);
    listener->close();
}

// The listener shares its slots out by the peer's address, so one host must read as one address
// whichever listener took it.
TEST(TcpSocketTest, AcceptedConnectionsNameThePeersAddress) {
    // The client's source address differs from the one the listener is bound to, so reporting the
    // wrong end would show. On the IPv6 listener the kernel presents an IPv4 peer as an
    // IPv4-mapped IPv6 address, so the plain dotted form expected below means that the mapping was
    // undone.
    for (const char* host : {"127.0.0.1", "::"}) {
        SCOPED_TRACE(host);
        std::unique_ptr<TcpListener> listener;
        try {
            listener = TcpListener::bind(host, 0);
        } catch (const TransportException&) {
            // This leaves the whole test, not just this pass of the loop, so the IPv6 loopback
            // part below is skipped as well. The IPv4 pass has run by then.
            GTEST_SKIP() << "no IPv6 on this host";
        }
        TcpListener::Incoming incoming;
        std::jthread acceptor([&] { incoming = listener->acceptFrom(); });
        auto client = connectFrom("127.0.0.2", listener->boundPort());
        acceptor.join();
        ASSERT_NE(incoming.socket, nullptr);
        EXPECT_EQ(incoming.address, "127.0.0.2");
    }
    std::unique_ptr<TcpListener> listener;
    try {
        listener = TcpListener::bind("::1", 0);
    } catch (const TransportException&) {
        GTEST_SKIP() << "no IPv6 loopback on this host";
    }
    // A genuine IPv6 peer has no IPv4 form and must keep its own notation.
    TcpListener::Incoming incoming;
    std::jthread acceptor([&] { incoming = listener->acceptFrom(); });
    auto client = TcpSocket::connect("::1", listener->boundPort(), 5'000);
    acceptor.join();
    EXPECT_EQ(incoming.address, "::1");
}

TEST(TcpSocketTest, RefusedConnectionNamesTheErrorNumber) {
    // Binding to port 0 and closing again yields a port number on which nothing listens any more,
    // so the kernel refuses the connect at once.
    auto listener = TcpListener::bind("127.0.0.1", 0);
    const auto port = listener->boundPort();
    listener->close();
    EXPECT_EQ(failureOf([&] { TcpSocket::connect("127.0.0.1", port, 5'000); }),
              "TCP connect failed (errno " + std::to_string(ECONNREFUSED) + ")");
}

TEST(TcpSocketTest, SilentAddressTimesOut) {
    // A listener whose accept queue is full drops further SYNs, so the connect never completes.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so sin_port is 0 and bind picks a free port; getsockname below writes the chosen one
    // back in network byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(fd, 0), 0);
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    // Keeps the connections that did succeed open while later attempts try to fill the queue.
    std::vector<std::unique_ptr<TcpSocket>> queued;
    std::string outcome;
    // How many connections fit despite a backlog of 0 is up to the kernel, so up to eight are
    // tried, each waiting at most 200 ms. The first failure ends the loop, whatever its message;
    // one other than a timeout then fails the comparison at the end.
    for (int attempt = 0; attempt < 8 && outcome.empty(); ++attempt) {
        try {
            queued.push_back(TcpSocket::connect("127.0.0.1", port, 200));
        } catch (const TransportException& failure) {
            outcome = failure.what();
        }
    }
    ::close(fd);
    if (outcome.empty()) {
        GTEST_SKIP() << "this network stack queues every connection";
    }
    EXPECT_EQ(outcome, "TCP connect timed out");
}

TEST(TcpSocketTest, PeerClosingMidReadGivesEndOfStreamWithBytesSoFar) {
    auto pair = connectLoopback();
    const std::array<std::uint8_t, 3> three{7, 8, 9};
    pair.client->writeFully(three);
    // An orderly close sends the end of the stream after the bytes already written, so the server
    // gets 7, 8 and 9 first. Its request for 10 bytes then ends with a count of 3.
    pair.client->close();
    std::array<std::uint8_t, 10> buffer{};
    try {
        pair.server->readFully(buffer);
        FAIL() << "read completed";
    } catch (const EndOfStream& end) {
        EXPECT_EQ(end.bytesRead(), 3);
        EXPECT_STREQ(end.what(), "TCP end of stream after 3 bytes");
    }
}

// A read that must not wait takes what is there and leaves the rest; nothing there and the end
// of the stream both read nothing, and the read that may wait says which.
TEST(TcpSocketTest, ReadNowTakesWhatIsThereAndNeverWaits) {
    auto pair = connectLoopback();
    // Bounds the readFully near the end, so the test cannot hang there if the end of the stream
    // never arrives.
    pair.server->setReadTimeout(5'000);
    std::array<std::uint8_t, 8> buffer{};
    EXPECT_EQ(pair.server->readNow(buffer), 0u);
    const std::array<std::uint8_t, 3> three{7, 8, 9};
    pair.client->writeFully(three);
    std::size_t got = 0;
    // Loopback delivers at once, but the test does not rely on it: bounded retries.
    for (int attempt = 0; attempt < 500 && got == 0; ++attempt) {
        // Offers room for two of the three bytes. The third must stay queued, and the later call,
        // with room for six, then returns 1 and puts the 9 into buffer[2].
        got = pair.server->readNow(std::span(buffer).first(2));
        if (got == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ASSERT_EQ(got, 2u);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(buffer[1], 8);
    EXPECT_EQ(pair.server->readNow(std::span(buffer).subspan(2)), 1u);
    EXPECT_EQ(buffer[2], 9);
    pair.client->close();
    // Gives the close time to arrive. The 0 expected next holds either way, because an empty
    // stream and an ended one read alike; only readFully tells them apart, by throwing
    // EndOfStream.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(pair.server->readNow(buffer), 0u);
    EXPECT_THROW(pair.server->readFully(std::span(buffer).first(1)), EndOfStream);
    pair.server->close();
    EXPECT_EQ(failureOf([&] { pair.server->readNow(buffer); }), "TCP socket is closed");
}

TEST(TcpSocketTest, ReadTimeOutIsTheReadFailureWithWouldBlock) {
    // The client writes nothing, so the read can end only through its 100 ms limit. That limit has
    // no message of its own: it surfaces as an ordinary read failure carrying EAGAIN.
    auto pair = connectLoopback();
    pair.server->setReadTimeout(100);
    std::array<std::uint8_t, 1> buffer{};
    EXPECT_EQ(failureOf([&] { pair.server->readFully(buffer); }),
              "TCP read failed (errno " + std::to_string(EAGAIN) + ")");
}

TEST(TcpSocketTest, BufferRangesAndEmptyTransfers) {
    auto pair = connectLoopback();
    std::array<std::uint8_t, 4> buffer{};
    // The numbers are offset and length within four bytes. Offset 4 with length 1 would end at 5,
    // and offset 5 is out of range even with length 0, so the range is checked before the shortcut
    // for empty transfers. Offset 4 with length 0, used below, is still valid.
    EXPECT_EQ(failureOf([&] { pair.server->readFully(buffer, 4, 1); }), "invalid TCP buffer range");
    EXPECT_EQ(failureOf([&] { pair.server->writeFully(buffer, 5, 0); }), "invalid TCP buffer range");
    EXPECT_EQ(failureOf([&] { pair.server->readFully(buffer, -1, 1); }), "invalid TCP buffer range");
    EXPECT_EQ(failureOf([&] { pair.server->readFully(buffer, 0, -1); }), "invalid TCP buffer range");
    // Closed first, so a transfer that did reach the descriptor would throw "TCP socket is
    // closed".
    pair.server->close();
    // An empty range never looks at the descriptor.
    pair.server->readFully(buffer, 4, 0);
    pair.server->writeFully(buffer, 0, 0);
}

TEST(TcpSocketTest, CloseIsIdempotentAndEveryLaterCallFails) {
    auto pair = connectLoopback();
    // Two threads close the same socket at once, and a third close follows when both are done;
    // none of them may throw.
    std::jthread first([&] { pair.client->close(); });
    std::jthread second([&] { pair.client->close(); });
    first.join();
    second.join();
    pair.client->close();
    std::array<std::uint8_t, 1> buffer{};
    const std::function<void()> calls[] = {
        [&] { pair.client->readFully(buffer); },
        [&] { pair.client->writeFully(buffer); },
        [&] { pair.client->setReadTimeout(1'000); },
    };
    for (const auto& call : calls) {
        EXPECT_EQ(failureOf(call), "TCP socket is closed");
    }
    auto listener = TcpListener::bind("127.0.0.1", 0);
    listener->close();
    listener->close();
    EXPECT_EQ(failureOf([&] { listener->accept(); }), "TCP socket is closed");
}

TEST(TcpSocketTest, CloseFromAnotherThreadEndsBlockedReadAndAccept) {
    auto pair = connectLoopback();
    // Set only once readFully has thrown, so it shows that the blocked call was released.
    std::atomic<bool> ended{false};
    std::jthread reader([&] {
        std::array<std::uint8_t, 8> buffer{};
        EXPECT_THROW(pair.server->readFully(buffer), TransportException);
        ended = true;
    });
    auto listener = TcpListener::bind("127.0.0.1", 0);
    std::jthread acceptor([&] { EXPECT_THROW(listener->accept(), TransportException); });
    // Give both calls a moment to block; the outcome does not depend on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // These closes must wake the calls blocked in the kernel; otherwise the joins below would
    // never return. If a thread has not reached its call yet, the call fails because the socket is
    // already closed, which the tests for TransportException accept as well.
    pair.server->close();
    listener->close();
    reader.join();
    acceptor.join();
    EXPECT_TRUE(ended);
}

TEST(TcpSocketTest, WriteToVanishedPeerFailsWithoutSignal) {
    auto pair = connectLoopback();
    pair.server->close();
    // SIGPIPE would end this process; the test passing is the proof that none was raised.
    std::vector<std::uint8_t> block(64 * 1024, 0x55);
    std::string outcome;
    // The first writes may succeed, since the kernel only buffers them and learns of the closed
    // peer from its reset. Up to 64 blocks of 64 KiB, 4 MiB in all, leave time for that to come
    // back.
    for (int attempt = 0; attempt < 64 && outcome.empty(); ++attempt) {
        try {
            pair.client->writeFully(block);
        } catch (const TransportException& failure) {
            outcome = failure.what();
        }
    }
    // Which error appears depends on timing: ECONNRESET if the write is the first call to report
    // the reset, EPIPE if the connection is already known to be unusable.
    EXPECT_TRUE(outcome == "TCP write failed (errno " + std::to_string(EPIPE) + ")" ||
                outcome == "TCP write failed (errno " + std::to_string(ECONNRESET) + ")")
        << outcome;
}

// Of the bytes written, only what the peer's TCP acknowledged counts as taken: nothing it could
// not take while it read nothing, everything once it read all, and no more once it reset the
// connection with bytes still unacknowledged.
TEST(TcpSocketTest, DeliveryCountsOnlyWhatThePeerAcknowledged) {
    struct Row {
        std::string name;
        bool peerReads; // else it resets the connection, unread bytes and all
    };
    const Row rows[] = {{"the peer reads everything", true}, {"the peer resets the connection", false}};
    const std::vector<std::uint8_t> piece(64 * 1024, 0x33);
    // 512 pieces of 64 KiB make 32 MiB, so the writer normally stays blocked while nobody reads.
    constexpr int kPieces = 512;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto pair = connectLoopback();
        // Needs its own thread, because writeFully blocks once the buffers are full. The failure
        // is caught here since an exception leaving a thread's function would terminate the
        // process.
        std::jthread writer([&] {
            try {
                for (int i = 0; i < kPieces; ++i) {
                    pair.client->writeFully(piece);
                }
            } catch (const TransportException&) {
                // Reset by the peer.
            }
        });
        // Takes both counters from one delivery() result; two calls could mix values from
        // different moments while the writer runs.
        const auto unacknowledged = [&] {
            const auto delivery = pair.client->delivery();
            return delivery.written - delivery.acknowledged;
        };
        // The peer reads nothing yet: its buffer fills, and what the client holds waits unacknowledged.
        ASSERT_TRUE(eventually([&] { return unacknowledged() > 0; }));
        if (row.peerReads) {
            std::vector<std::uint8_t> all(kPieces * piece.size());
            pair.server->readFully(all);
            writer.join();
            // An acknowledgement can trail the read it belongs to, so the difference is polled
            // until it reaches 0.
            EXPECT_TRUE(eventually([&] { return unacknowledged() == 0; }));
            EXPECT_EQ(pair.client->delivery().written, static_cast<std::int64_t>(all.size()));
        } else {
            // Closing a socket that still has unread bytes makes the kernel send a reset. That
            // fails the blocked write, so the writer ends and can be joined.
            pair.server->close();
            writer.join();
            EXPECT_GT(unacknowledged(), 0);
        }
    }
}

TEST(SocketHandleTest, DescriptorOutlivesCloseWhileACallHoldsIt) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ::close(ends[1]);
    // Takes over the descriptor: the test never closes ends[0] itself and expects the handle to
    // have done so at the end.
    SocketHandle handle(ends[0]);
    int heldFd = -1;
    {
        // The lease defers the real close. handle.close() only refuses further acquire calls at
        // first, and the descriptor goes when the lease ends with this block.
        const auto lease = handle.acquire();
        heldFd = lease.fd();
        handle.close();
        // The number must not be reused while the call that loaded it is still on its way.
        const int fresh = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // open returns the lowest free number, so a descriptor closed too early could be handed
        // out again here.
        EXPECT_NE(fresh, heldFd);
        ::close(fresh);
        EXPECT_GE(::fcntl(heldFd, F_GETFD), 0);
        EXPECT_THROW(handle.acquire(), TransportException);
    }
    EXPECT_EQ(::fcntl(heldFd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

} // namespace
} // namespace tandrel::session
