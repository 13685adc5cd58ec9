// What a hostile trusted peer costs the receiver: a real receiving stack (listener, coordinator,
// receive sink, store) in a process of its own on loopback, and scripted peers in this process.
//
//   unanswered  20 requests with 9 MB transfer ids, each dropped 0.2 s after it was sent, with
//               nobody answering; then the stack is started again on the same store.
//   stored      a store an older version left: 20 requests stored before anyone answered, each
//               with 20,000 entries, paused when their sessions dropped; the stack is started on it.
//   dropped     20 requests of 55,000 entries each with short ids and names, each dropped once
//               the receiver shows it, with nobody answering; then the stack is started again on
//               the same store.
//   deep        one accepted request of 2,000 nested folders; while it prepares, another trusted
//               device connects and asks every 2 s, and its slowest answer is timed (the one
//               transfer slot answers it BUSY; what counts is that it is answered at all).
//   interleaved one accepted request of 65 chains of 200 nested folders, listed level by level:
//               more chains than the receiver keeps folders open, in the order that defeats a cache.
//
//   bench_receiver_attacks [unanswered|stored|dropped|deep|interleaved]
//
// Prints the receiver's peak resident memory and CPU time (user + system) for each, and for the
// restart its time to ready and peak memory. Never run by ctest.
#include "crypto/X25519.h"
#include "device/DeviceDirectory.h"
#include "platform/files/PathFileAccess.h"
#include "runtime/StateFlow.h"
#include "session/DeviceConnections.h"
#include "session/Listener.h"
#include "session/SessionConfig.h"
#include "session/TcpListener.h"
#include "session/TransportException.h"
#include "session/TrustedDevices.h"
#include "store/Store.h"
#include "transfer/coordinator/DefaultTransferConnections.h"
#include "transfer/coordinator/DefaultTransferCoordinator.h"
#include "transfer/files/IosFileContentAccess.h"
#include "transfer/files/IosTransferSink.h"
#include "wire/TransferRequest.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tandrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The receiver's figures, written back through a pipe.
struct Report {
    long peakKiB = 0;
    double cpuSeconds = 0;
    double readySeconds = 0;
};

Report own() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    Report report;
    report.peakKiB = usage.ru_maxrss;
    report.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return report;
}

class NoDevices final : public device::DeviceDirectory {
public:
    device::DiscoveryStateView state() override { return device::DiscoveryStateView(flow_); }
    std::optional<device::DiscoveredDevice> resolve(const std::string&, std::stop_token) override {
        return std::nullopt;
    }

private:
    runtime::StateFlow<device::DiscoveryState> flow_{device::DiscoveryState(device::DiscoveryStatus::SEARCHING)};
};

// The receiving device as the app builds it, answering every request with `accept` (or never).
struct Receiver {
    Receiver(const fs::path& state, const fs::path& inbox, bool accept)
        : store(store::openStore(state)),
          coordinator(
              store,
              std::make_shared<transfer::DefaultTransferConnections>(
                  std::make_shared<session::DeviceConnections>(std::make_shared<NoDevices>(), store, "Alıcı")),
              std::make_shared<transfer::IosFileContentAccess>(std::make_shared<platform::PathFileAccess>()),
              [inbox] { return inbox.string(); },
              [this](const transfer::TransferManifest& manifest, const device::DeviceIdentity& sender,
                     const std::string& destination) {
                  return std::make_shared<transfer::IosTransferSink>(destination, manifest, sender, store);
              }) {
        if (accept) {
            answering = coordinator.incoming().subscribe([](const std::shared_ptr<transfer::IncomingTransfer>& shown) {
                if (shown) {
                    shown->accept();
                }
            });
        }
    }

    std::shared_ptr<store::Store> store;
    transfer::DefaultTransferCoordinator coordinator;
    runtime::Subscription answering;
};

// Runs `body` in a child process; its figures come back through `report`.
template <class Body> pid_t spawn(int report[2], Body&& body) {
    std::cout.flush();
    ::malloc_trim(0);
    if (::pipe(report) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        ::close(report[0]);
        Report figures;
        try {
            figures = body();
        } catch (const std::exception& failure) {
            std::cerr << "receiver failed: " << failure.what() << "\n";
        }
        [[maybe_unused]] auto written = ::write(report[1], &figures, sizeof figures);
        ::_exit(0);
    }
    ::close(report[1]);
    return pid;
}

Report collect(int fd, pid_t pid) {
    Report report;
    if (::read(fd, &report, sizeof report) != static_cast<ssize_t>(sizeof report)) {
        report.peakKiB = -1;
    }
    ::close(fd);
    ::waitpid(pid, nullptr, 0);
    return report;
}

struct Pipes {
    int port[2];
    int stop[2];
    Pipes() {
        if (::pipe(port) != 0 || ::pipe(stop) != 0) {
            throw std::runtime_error("pipe failed");
        }
    }
};

// The receiver's process: listens, serves until told to stop, then reports.
Report serve(const fs::path& state, const fs::path& inbox, bool accept, Pipes& pipes) {
    ::close(pipes.port[0]);
    ::close(pipes.stop[1]);
    Receiver receiver(state, inbox, accept);
    receiver.coordinator.ready();
    session::TrustedConnectionHandler handler{[](const device::DeviceIdentity&) { return std::string("Gönderen"); },
                                              [](const session::PairingChallenge&, std::stop_token) { return false; },
                                              [&](session::TrustedConnection& connection, std::stop_token stop) {
                                                  try {
                                                      receiver.coordinator.receive(std::move(connection),
                                                                                   std::move(stop));
                                                  } catch (const std::exception&) {
                                                      // A hostile peer's request ends in a failure; the receiver goes
                                                      // on.
                                                  }
                                              }};
    auto tcp = session::TcpListener::bind("127.0.0.1", 0);
    const int port = tcp->boundPort();
    session::Listener listener(
        std::move(tcp), receiver.store, nullptr, session::SessionConfig(), [](const store::Peer&) {},
        [](session::SecureSession&, const store::Peer&, std::stop_token) {}, [](std::exception_ptr) {}, std::nullopt,
        handler);
    std::jthread loop([&](std::stop_token stop) { listener.run(stop); });
    [[maybe_unused]] auto written = ::write(pipes.port[1], &port, sizeof port);
    ::close(pipes.port[1]);
    char done = 0;
    [[maybe_unused]] auto read = ::read(pipes.stop[0], &done, 1);
    listener.close();
    loop.join();
    receiver.coordinator.close();
    receiver.store->close();
    return own();
}

struct Peer {
    std::shared_ptr<store::Store> store;
    std::vector<std::uint8_t> key;
};

Peer makePeer(const fs::path& state) {
    fs::create_directories(state);
    auto peerStore = store::openStore(state);
    return {peerStore, peerStore->identity(crypto::X25519::keyPair).publicKey()};
}

std::unique_ptr<session::SecureSession> connect(const Peer& peer, int port) {
    return session::TrustedDevices::open(peer.store->peers().at(0), device::DeviceEndpoint("127.0.0.1", port),
                                         *peer.store, session::SessionConfig());
}

transfer::TransferEntry folder(std::string id, std::string path) {
    return transfer::TransferEntry(std::move(id), std::move(path), transfer::TransferContentKind::FOLDER, 0,
                                   std::nullopt);
}

transfer::TransferEntry file(std::string id, std::string path) {
    return transfer::TransferEntry(std::move(id), std::move(path), transfer::TransferContentKind::FILE, 3,
                                   std::nullopt);
}

std::uintmax_t bytesUnder(const fs::path& directory) {
    std::uintmax_t total = 0;
    for (const auto& item : fs::recursive_directory_iterator(directory)) {
        if (item.is_regular_file()) {
            total += item.file_size();
        }
    }
    return total;
}

struct Scene {
    fs::path root;
    fs::path state;
    fs::path inbox;
    Peer first;
    Peer second;

    explicit Scene(const std::string& name)
        : root(fs::temp_directory_path() / ("tandrel-attack-" + name + "-" + std::to_string(::getpid()))),
          state(root / "receiver"), inbox(root / "Alınanlar"), first(makePeer(root / "first")),
          second(makePeer(root / "second")) {
        fs::create_directories(state);
        fs::create_directories(inbox);
        auto receiving = store::openStore(state);
        const auto own = receiving->identity(crypto::X25519::keyPair).publicKey();
        receiving->upsertPeer(first.key, "Birinci");
        receiving->upsertPeer(second.key, "İkinci");
        receiving->close();
        first.store->upsertPeer(own, "Alıcı");
        second.store->upsertPeer(own, "Alıcı");
    }
    ~Scene() {
        first.store->close();
        second.store->close();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// The receiver's process for one scene, from its start to its report.
struct Serving {
    Serving(const Scene& scene, bool accept) {
        pid = spawn(report, [&] { return serve(scene.state, scene.inbox, accept, pipes); });
        ::close(pipes.port[1]);
        ::close(pipes.stop[0]);
        [[maybe_unused]] auto got = ::read(pipes.port[0], &port, sizeof port);
    }
    Report finish() {
        [[maybe_unused]] auto sent = ::write(pipes.stop[1], "x", 1);
        return collect(report[0], pid);
    }

    Pipes pipes;
    int report[2];
    pid_t pid = 0;
    int port = 0;
};

void print(const char* what, const Report& report) {
    std::printf("%-34s peak %8.1f MB  cpu %7.2f s\n", what, static_cast<double>(report.peakKiB) / 1024.0,
                report.cpuSeconds);
}

// The scene's store started again, as the app does; prints its figures.
void restartOn(const Scene& scene) {
    int again[2];
    const pid_t restarted = spawn(again, [&] {
        const auto start = Clock::now();
        Receiver receiver(scene.state, scene.inbox, false);
        receiver.coordinator.ready();
        auto figures = own();
        figures.readySeconds = since(start);
        receiver.coordinator.close();
        receiver.store->close();
        return figures;
    });
    const auto restart = collect(again[0], restarted);
    print("receiver restarted on that store", restart);
    std::printf("%-34s %8.2f s\n", "restart ready after", restart.readySeconds);
}

// Sends 20 requests, each made by `manifestOf` from its number, and leaves each after `held`,
// with nobody answering; prints what the receiver took and the store it left.
void sendAndLeave(Scene& scene, const char* name, const char* label,
                  const std::function<transfer::TransferManifest(int)>& manifestOf, std::chrono::milliseconds held) {
    const auto before = bytesUnder(scene.state);
    Serving receiving(scene, false);
    const int port = receiving.port;
    int refused = 0;
    for (int i = 0; i < 20; ++i) {
        const auto manifest = manifestOf(i);
        try {
            auto session = connect(scene.first, port);
            session->send(wire::TransferRequest(manifest));
            std::this_thread::sleep_for(held);
            session->close();
        } catch (const session::TransportException&) {
            ++refused;
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto figures = receiving.finish();
    std::printf("%s: %d of 20 sends failed at the peer\n", name, refused);
    print(label, figures);
    std::printf("%-34s %8.1f MB -> %.1f MB\n", "store on disk", static_cast<double>(before) / 1e6,
                static_cast<double>(bytesUnder(scene.state)) / 1e6);
}

// The transfer rows the store holds and their entries.
struct Kept {
    std::size_t rows = 0;
    std::size_t entries = 0;
};

Kept keptIn(const Scene& scene) {
    auto receiving = store::openStore(scene.state);
    Kept kept;
    for (const auto& row : receiving->transfers().all()) {
        ++kept.rows;
        kept.entries += receiving->transfers().entries(row.id).size();
    }
    receiving->close();
    return kept;
}

void unanswered() {
    Scene scene("unanswered");
    sendAndLeave(
        scene, "unanswered", "receiver, 20 unanswered requests",
        [](int i) {
            return transfer::TransferManifest(std::string(9'000'000, 'a') + std::to_string(i), {"e"},
                                              {file("e", "not.txt")});
        },
        std::chrono::milliseconds(200));
    restartOn(scene);
}

void dropped() {
    Scene scene("dropped");
    std::vector<transfer::TransferEntry> entries;
    std::vector<std::string> roots;
    for (int e = 0; e < 55'000; ++e) {
        const auto name = std::to_string(e);
        entries.push_back(file(name, name));
        roots.push_back(name);
    }
    // Each held long enough for the receiver to store and show it.
    sendAndLeave(
        scene, "dropped", "receiver, 20 dropped requests",
        [&](int i) {
            return transfer::TransferManifest("3c4d5e6f708192a3b4c5d6e7f8091a" + std::to_string(10 + i), roots,
                                              entries);
        },
        std::chrono::milliseconds(1'000));
    const auto kept = keptIn(scene);
    std::printf("%-34s %zu rows, %zu entries\n", "kept in the store", kept.rows, kept.entries);
    restartOn(scene);
}

void stored() {
    Scene scene("stored");
    {
        auto receiving = store::openStore(scene.state);
        auto& transfers = receiving->transfers();
        std::vector<transfer::TransferEntry> entries{folder("root", "Arşiv")};
        for (int e = 0; e < 20'000; ++e) {
            entries.push_back(file("e" + std::to_string(e), "Arşiv/" + std::to_string(e) + ".txt"));
        }
        for (int i = 0; i < 20; ++i) {
            const transfer::TransferManifest manifest("7b2c3d4e5f60718293a4b5c6d7e8f9" + std::to_string(10 + i),
                                                      {"root"}, entries);
            const auto row = transfers.begin(manifest, device::DeviceIdentity(scene.first.key),
                                             transfer::TransferDirection::RECEIVE, scene.inbox.string());
            transfers.state(row.id, transfer::TransferJobState::PAUSED, transfer::TransferPauseReason::NETWORK);
        }
        receiving->close();
    }
    std::printf("%-34s %8.1f MB\n", "store an older version left", static_cast<double>(bytesUnder(scene.state)) / 1e6);
    restartOn(scene);
    // And once more, on what that start left.
    restartOn(scene);
    std::printf("%-34s %zu of %d\n", "entries kept after the start", keptIn(scene).entries, 20 * 20'001);
}

void deep() {
    Scene scene("deep");
    Serving receiving(scene, true);
    const int port = receiving.port;

    std::vector<transfer::TransferEntry> entries;
    std::string path = "d";
    for (int level = 0; level < 2'000; ++level) {
        entries.push_back(folder("folder-" + std::to_string(level), path));
        path += "/d";
    }
    const transfer::TransferManifest manifest("6a1b2c3d4e5f60718293a4b5c6d7e8f9", {"folder-0"}, entries);
    auto session = connect(scene.first, port);
    const auto start = Clock::now();
    session->send(wire::TransferRequest(manifest));
    [[maybe_unused]] const auto accepted = session->receive(); // TransferAccepted
    const double acceptedAt = since(start);
    // Another trusted device connects and asks every 2 s while the preparation runs.
    std::atomic<bool> prepared{false};
    std::thread other([&] {
        double slowest = 0;
        int asked = 0;
        int answered = 0;
        for (int round = 0; round < 30 && !prepared.load(); ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(round == 0 ? 300 : 2'000));
            const auto start = Clock::now();
            ++asked;
            try {
                auto second = connect(scene.second, port);
                const transfer::TransferManifest small("0a1b2c3d4e5f60718293a4b5c6d7e8f" + std::to_string(round % 10),
                                                       {"e"}, {file("e", "not.txt")});
                second->send(wire::TransferRequest(small));
                second->receive();
                ++answered;
                second->close();
            } catch (const std::exception&) {
                // Counted as not answered; its time still counts.
            }
            slowest = std::max(slowest, since(start));
        }
        std::printf("other device: %d of %d asks answered while it prepared, slowest %.2f s\n", answered, asked,
                    slowest);
    });
    try {
        const auto ready = session->receive(); // TransferReady, once prepared
        prepared = true;
        std::printf("deep: accepted after %.2f s, prepared (type 0x%02x) after %.2f s\n", acceptedAt, ready->typeCode(),
                    since(start));
    } catch (const std::exception& failure) {
        prepared = true;
        std::printf("deep: %s after %.2f s\n", failure.what(), since(start));
    }
    other.join();
    session->close();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    print("receiver, 2,000 nested folders", receiving.finish());
}

// 65 chains of 200 nested folders, level by level: every chain's first folder, then every chain's
// second, and so on.
void interleaved() {
    Scene scene("interleaved");
    Serving receiving(scene, true);
    const int port = receiving.port;
    constexpr int kChains = 65;
    constexpr int kLevels = 200;
    std::vector<transfer::TransferEntry> entries;
    std::vector<std::string> roots;
    std::vector<std::string> paths(kChains);
    for (int level = 0; level < kLevels; ++level) {
        for (int chain = 0; chain < kChains; ++chain) {
            paths[chain] += (level == 0 ? "c" + std::to_string(chain) : "/d");
            const auto id = std::to_string(chain) + "-" + std::to_string(level);
            entries.push_back(folder(id, paths[chain]));
            if (level == 0) {
                roots.push_back(id);
            }
        }
    }
    const transfer::TransferManifest manifest("5e6f708192a3b4c5d6e7f8091a2b3c4d", roots, entries);
    auto session = connect(scene.first, port);
    const auto start = Clock::now();
    session->send(wire::TransferRequest(manifest));
    try {
        [[maybe_unused]] const auto accepted = session->receive(); // TransferAccepted
        const auto ready = session->receive();                     // TransferReady, once prepared
        std::printf("interleaved: prepared (type 0x%02x) after %.2f s\n", ready->typeCode(), since(start));
    } catch (const std::exception& failure) {
        std::printf("interleaved: %s after %.2f s\n", failure.what(), since(start));
    }
    session->close();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    print("receiver, 65 x 200 folders by level", receiving.finish());
}

} // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    if (argc > 2 || (!only.empty() && only != "unanswered" && only != "stored" && only != "dropped" && only != "deep" &&
                     only != "interleaved")) {
        std::cerr << "usage: bench_receiver_attacks [unanswered|stored|dropped|deep|interleaved]\n";
        return 2;
    }
    if (only.empty() || only == "unanswered") {
        unanswered();
    }
    if (only.empty() || only == "stored") {
        stored();
    }
    if (only.empty() || only == "dropped") {
        dropped();
    }
    if (only.empty() || only == "deep") {
        deep();
    }
    if (only.empty() || only == "interleaved") {
        interleaved();
    }
    return 0;
}
