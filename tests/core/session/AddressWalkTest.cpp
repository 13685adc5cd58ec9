// The connect's walk over the addresses a host name resolves to. The name is one of a hosts file
// that only this test's thread sees (a mount namespace of its own), and a reset at the connect,
// which the kernel gives only when a listener resets a connection just taken, before the
// connecting side read its outcome, is made certain by reporting it for one chosen address.
#include "session/TcpListener.h"
#include "session/TcpSocket.h"
#include "session/TransportException.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The peer (address and port, network order) whose connects read as reset, or none.
std::atomic<std::uint32_t> resetAddress{0};
std::atomic<std::uint16_t> resetPort{0};

bool reportsReset(int fd) {
    const std::uint16_t port = resetPort.load();
    if (port == 0) {
        return false;
    }
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
           peer.sin_port == port && peer.sin_addr.s_addr == resetAddress.load();
}

} // namespace

// The socket layer reads a connect's outcome through SO_ERROR; for the chosen peer it reads a reset.
extern "C" int getsockopt(int fd, int level, int name, void* __restrict value, socklen_t* __restrict length) noexcept {
    using Real = int (*)(int, int, int, void*, socklen_t*);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getsockopt"));
    const int result = real(fd, level, name, value, length);
    if (result == 0 && level == SOL_SOCKET && name == SO_ERROR && *length >= sizeof(int) && reportsReset(fd)) {
        *static_cast<int*>(value) = ECONNRESET;
    }
    return result;
}

namespace tandrel::session {
namespace {

// "walk.test" resolves to 127.0.0.1, then 127.0.0.2, in this thread only.
bool useTwoAddressHost(const std::filesystem::path& hosts) {
    std::ofstream(hosts) << "127.0.0.1 walk.test\n127.0.0.2 walk.test\n";
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
}

struct Outcome {
    std::string peer;    // which listener took the connection, when the connect succeeded
    std::string failure; // else the failure's type and text
};

// A listener that tells each connection it takes its own name.
struct NamedListener {
    NamedListener(const std::string& address, std::int32_t port, bool listening)
        : listener(TcpListener::bind(address, port)) {
        if (!listening) {
            listener->close();
            return;
        }
        teller = std::jthread([this, address] {
            try {
                const auto taken = listener->accept();
                taken->writeFully(std::span(reinterpret_cast<const std::uint8_t*>(address.data()), address.size()));
            } catch (const TransportException&) {
                // Closed unused.
            }
        });
    }
    ~NamedListener() { listener->close(); }
    std::unique_ptr<TcpListener> listener;
    std::jthread teller;
};

Outcome connectTo(const std::string& host, std::int32_t port) {
    try {
        const auto socket = TcpSocket::connect(host, port, 5'000);
        socket->setReadTimeout(5'000);
        std::array<std::uint8_t, 9> name{};
        socket->readFully(name);
        return {std::string(name.begin(), name.end()), ""};
    } catch (const TransportException& failure) {
        return {"", std::string(failure.typeName()) + ": " + failure.what()};
    }
}

TEST(AddressWalkTest, AResetOrARefusalMovesOnToTheNextAddressAndTheLastOneNamesTheFailure) {
    const std::string reset = "TCP connect failed (errno " + std::to_string(ECONNRESET) + ")";
    const std::string refused = "TCP connect failed (errno " + std::to_string(ECONNREFUSED) + ")";
    struct Row {
        const char* name;
        bool firstListens;
        bool secondListens;
        const char* resets; // the address whose connect reads as reset, if any
        Outcome expected;
    };
    // Something answered when an address reset: the failure is a lost connection, not ConnectFailed.
    const std::vector<Row> rows = {
        {"first resets, second takes it", true, true, "127.0.0.1", {"127.0.0.2", ""}},
        {"first refuses, second takes it", false, true, nullptr, {"127.0.0.2", ""}},
        {"first resets, second refuses", true, false, "127.0.0.1", {"", "TransportException: " + refused}},
        {"first refuses, second resets", false, true, "127.0.0.2", {"", "TransportException: " + reset}},
        {"both refuse", false, false, nullptr, {"", "ConnectFailed: " + refused}},
    };
    const auto hosts = std::filesystem::temp_directory_path() / ("tandrel-walk-hosts-" + std::to_string(::getpid()));
    std::optional<std::string> skipped;
    std::vector<Outcome> outcomes;
    // The namespace belongs to this thread, and ends with it.
    std::thread walker([&] {
        if (!useTwoAddressHost(hosts)) {
            skipped = "no mount namespace of its own for this test";
            return;
        }
        for (const auto& row : rows) {
            const NamedListener first("127.0.0.1", 0, row.firstListens);
            const auto port = first.listener->boundPort();
            const NamedListener second("127.0.0.2", port, row.secondListens);
            if (row.resets != nullptr) {
                in_addr address{};
                ::inet_pton(AF_INET, row.resets, &address);
                resetAddress = address.s_addr;
                resetPort = htons(static_cast<std::uint16_t>(port));
            }
            outcomes.push_back(connectTo("walk.test", port));
            resetPort = 0;
        }
    });
    walker.join();
    std::filesystem::remove(hosts);
    if (skipped) {
        GTEST_SKIP() << *skipped;
    }
    ASSERT_EQ(outcomes.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(outcomes[i].peer, rows[i].expected.peer);
        EXPECT_EQ(outcomes[i].failure, rows[i].expected.failure);
    }
}

} // namespace
} // namespace tandrel::session
