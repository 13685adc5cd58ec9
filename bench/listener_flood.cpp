// A host that holds the receiver's connection slots: 16 connections from one address (127.0.0.2)
// that send nothing, each one reopened as soon as the receiver drops it, while a trusted device
// on another address (127.0.0.1) connects as the app does, trying again every 250 ms after a
// refusal. The receiver runs in a process of its own with its real listener and the default
// session settings (a 10 s handshake limit), so its peak memory and CPU time are its own.
//
//   bench_listener_flood [--seconds N]     how long the flood lasts and the device keeps trying
//                                          (default 25: two rounds of the handshake limit)
//
// Prints the device's time to its first trusted session (or that it never got one), the
// receiver's peak resident memory and its CPU time over the whole flood, and the same with no
// flood for scale.
#include "crypto/X25519.h"
#include "device/DeviceEndpoint.h"
#include "session/Listener.h"
#include "session/SessionConfig.h"
#include "session/TcpListener.h"
#include "session/TrustedDevices.h"
#include "store/Store.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tandrel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kFloodConnections = 16;
constexpr auto kRetryPause = std::chrono::milliseconds(250);
constexpr auto kRefillPause = std::chrono::milliseconds(100);
constexpr int kMaxRefillsPerRound = 64; // bounds the flood's own rate

struct ReceiverReport {
    long peakKiB = 0;
    double userSeconds = 0;
    double systemSeconds = 0;
};

double seconds(const timeval& value) {
    return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
}

// An idle connection from `source`, or -1 when the connect fails.
int connectFrom(const char* source, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof(remote)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the receiver has dropped this connection: it is readable, and reading finds its end.
bool dropped(int fd) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0) {
        return false;
    }
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// The receiver: a listener as the app builds it, until the parent closes `control`.
pid_t startReceiver(const fs::path& state, int& port, int& control, int& reportFd) {
    int portPipe[2];
    int controlPipe[2];
    int reportPipe[2];
    if (::pipe(portPipe) != 0 || ::pipe(controlPipe) != 0 || ::pipe(reportPipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::cout.flush();
    ::malloc_trim(0);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        ::close(portPipe[0]);
        ::close(controlPipe[1]);
        ::close(reportPipe[0]);
        try {
            auto store = store::openStore(state);
            session::TrustedConnectionHandler handler{
                [](const device::DeviceIdentity&) { return std::string("Gönderen"); },
                [](const session::PairingChallenge&, std::stop_token) { return false; },
                [](session::TrustedConnection&, std::stop_token) {}};
            auto tcp = session::TcpListener::bind("127.0.0.1", 0);
            const int bound = tcp->boundPort();
            session::Listener listener(
                std::move(tcp), store, nullptr, session::SessionConfig(), [](const store::Peer&) {},
                [](session::SecureSession&, const store::Peer&, std::stop_token) {}, [](std::exception_ptr) {},
                std::nullopt, handler);
            std::jthread loop([&](std::stop_token stop) { listener.run(stop); });
            [[maybe_unused]] auto written = ::write(portPipe[1], &bound, sizeof bound);
            char any = 0;
            [[maybe_unused]] auto read = ::read(controlPipe[0], &any, 1);
            listener.close();
            loop.join();
            store->close();
        } catch (const std::exception& failure) {
            std::cerr << "receiver failed: " << failure.what() << "\n";
        }
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const ReceiverReport report{usage.ru_maxrss, seconds(usage.ru_utime), seconds(usage.ru_stime)};
        [[maybe_unused]] auto written = ::write(reportPipe[1], &report, sizeof report);
        ::_exit(0);
    }
    ::close(portPipe[1]);
    ::close(controlPipe[0]);
    ::close(reportPipe[1]);
    port = 0;
    if (::read(portPipe[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) {
        port = 0;
    }
    ::close(portPipe[0]);
    control = controlPipe[1];
    reportFd = reportPipe[0];
    return pid;
}

ReceiverReport stopReceiver(pid_t pid, int control, int reportFd) {
    ::close(control);
    ReceiverReport report;
    if (::read(reportFd, &report, sizeof report) != static_cast<ssize_t>(sizeof report)) {
        report = {};
    }
    ::close(reportFd);
    ::waitpid(pid, nullptr, 0);
    return report;
}

struct Run {
    bool connected = false;
    double secondsToSession = 0;
    int attempts = 0;
    int floodConnects = 0;
    ReceiverReport receiver;
};

Run runOnce(const fs::path& receiverState, store::Store& device, const store::Peer& peer, bool flood,
            double limitSeconds) {
    int port = 0;
    int control = -1;
    int reportFd = -1;
    const pid_t receiver = startReceiver(receiverState, port, control, reportFd);
    if (port == 0) {
        throw std::runtime_error("receiver did not start");
    }
    Run run;
    std::atomic<bool> stopFlood{false};
    std::atomic<bool> floodReady{!flood};
    std::atomic<int> floodConnects{0};
    std::jthread flooder;
    if (flood) {
        flooder = std::jthread([&] {
            std::vector<int> open;
            for (int i = 0; i < kFloodConnections; ++i) {
                const int fd = connectFrom("127.0.0.2", port);
                if (fd >= 0) {
                    open.push_back(fd);
                    ++floodConnects;
                }
            }
            floodReady = true;
            while (!stopFlood) {
                std::this_thread::sleep_for(kRefillPause);
                int refills = 0;
                for (int& fd : open) {
                    if (refills < kMaxRefillsPerRound && dropped(fd)) {
                        ::close(fd);
                        fd = connectFrom("127.0.0.2", port);
                        ++refills;
                        ++floodConnects;
                    }
                }
            }
            for (const int fd : open) {
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        });
        while (!floodReady) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Let the receiver take all of them before the device comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const auto start = Clock::now();
    const auto limit = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limitSeconds));
    while (Clock::now() < limit) {
        ++run.attempts;
        try {
            const auto session = session::TrustedDevices::open(peer, device::DeviceEndpoint("127.0.0.1", port), device,
                                                               session::SessionConfig());
            run.connected = true;
            run.secondsToSession = std::chrono::duration<double>(Clock::now() - start).count();
            break;
        } catch (const std::exception&) {
            std::this_thread::sleep_for(kRetryPause);
        }
    }
    if (!run.connected) {
        run.secondsToSession = std::chrono::duration<double>(Clock::now() - start).count();
    }
    // The receiver's CPU time is taken over the same window whenever the device got through.
    if (flood) {
        std::this_thread::sleep_until(limit);
    }
    stopFlood = true;
    if (flooder.joinable()) {
        flooder.join();
    }
    run.floodConnects = floodConnects;
    run.receiver = stopReceiver(receiver, control, reportFd);
    return run;
}

void print(const char* label, const Run& run) {
    std::printf("%-9s %s after %.3f s (%d attempt%s)", label, run.connected ? "session" : "NO session",
                run.secondsToSession, run.attempts, run.attempts == 1 ? "" : "s");
    if (run.floodConnects > 0) {
        std::printf(", %d flood connections", run.floodConnects);
    }
    std::printf(" | receiver peak %ld KiB, CPU %.3f s user + %.3f s system\n", run.receiver.peakKiB,
                run.receiver.userSeconds, run.receiver.systemSeconds);
}

} // namespace

int main(int argc, char** argv) {
    double limitSeconds = 25;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            char* end = nullptr;
            limitSeconds = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || limitSeconds <= 0 || limitSeconds > 600) {
                std::cerr << "usage: bench_listener_flood [--seconds N]  (N from 0 to 600)\n";
                return 2;
            }
        } else if (arg.starts_with("--benchmark")) {
            continue; // options meant for the benchmark-library programs that scripts/bench runs alike
        } else {
            std::cerr << "usage: bench_listener_flood [--seconds N]  (N from 0 to 600)\n";
            return 2;
        }
    }
    char pattern[] = "/tmp/tandrel-flood-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::cerr << "no temporary directory\n";
        return 1;
    }
    const fs::path root(pattern);
    int status = 0;
    try {
        const auto receiverState = root / "receiver";
        fs::create_directories(receiverState);
        fs::create_directories(root / "device");
        auto receiverStore = store::openStore(receiverState);
        auto device = store::openStore(root / "device");
        const auto receiverKey = receiverStore->identity(crypto::X25519::keyPair).publicKey();
        receiverStore->upsertPeer(device->identity(crypto::X25519::keyPair).publicKey(), "Dizüstü");
        receiverStore->close();
        const auto peer = device->upsertPeer(receiverKey, "Telefon");

        std::printf("%d idle connections from 127.0.0.2, refilled every %lld ms; a trusted device on 127.0.0.1 "
                    "tries every %lld ms for up to %.0f s\n",
                    kFloodConnections, static_cast<long long>(kRefillPause.count()),
                    static_cast<long long>(kRetryPause.count()), limitSeconds);
        const Run quiet = runOnce(receiverState, *device, peer, false, limitSeconds);
        print("no flood", quiet);
        const Run flooded = runOnce(receiverState, *device, peer, true, limitSeconds);
        print("flood", flooded);
        status = quiet.connected && flooded.connected ? 0 : 1;
        device->close();
    } catch (const std::exception& failure) {
        std::cerr << "bench failed: " << failure.what() << "\n";
        status = 1;
    }
    fs::remove_all(root);
    return status;
}
