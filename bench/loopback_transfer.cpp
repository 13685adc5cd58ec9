// A whole transfer as a user runs it: two stacks in two processes over loopback, the sender
// reading real files through the picked-file reader, the receiver writing them through the real
// receive sink into a real receive folder with every sync. Each figure is set beside what bounds
// it, measured in the same run on one core: BLAKE2b-256 for a file (the whole-file digest is one
// sequential pass on each side) and ChaCha20-Poly1305 for the session alone; the disk's own rate
// for writes synced as the receiver syncs them is printed beside the file's, as its other bound.
// A core's speed on a shared machine drifts within seconds, so each of the two rates is measured
// right before and right after what it bounds, and their mean is the one it is set against.
//
//   bench_loopback_transfer [--mib N] [--files N] [--runs N] [--only file|files|session]
//
// Prints one line per run and a summary of ranges. Peak resident memory is each process's own.
// The sender's lead is how far its progress figure ran ahead of the receiver's during the file's
// transfer: both sides note each figure with the monotonic clock they share, and for every figure
// of the sender the receiver's latest one at that moment is taken from it.
#include "crypto/Blake2b.h"
#include "crypto/X25519.h"
#include "noise/CipherState.h"
#include "noise/HandshakeState.h"
#include "platform/files/PathFileAccess.h"
#include "session/Listener.h"
#include "session/NoiseFrame.h"
#include "session/SecureSession.h"
#include "session/SessionConfig.h"
#include "session/TcpListener.h"
#include "session/TcpSocket.h"
#include "session/TrustedDevices.h"
#include "store/Store.h"
#include "transfer/files/IosFileContentAccess.h"
#include "transfer/files/IosTransferSink.h"
#include "transfer/stream/TransferAdmission.h"
#include "transfer/stream/TransferReceiver.h"
#include "transfer/stream/TransferSender.h"
#include "transfer/stream/TransferSource.h"
#include "wire/Chunk.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tandrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    std::int64_t mib = 1024;
    int files = 1000;
    int runs = 3;
    std::string only; // "file", "files" or "session": that measurement alone, for profiling
};

// What one side reports back to the parent through its pipe.
struct SideReport {
    double seconds = 0;
    long peakKiB = 0;
    int ok = 0;
};

struct Figures {
    double seconds = 0;
    long senderKiB = 0;
    long receiverKiB = 0;
    bool ok = false;
    std::int64_t lead = 0; // the sender's largest lead in bytes over the receiver's progress
};

// Progress figures of one side, each with the time it was reported, written to a file its parent
// reads once the side has ended.
class ProgressTrace {
public:
    using Sample = std::pair<std::int64_t, std::int64_t>; // monotonic nanoseconds, bytes

    void note(std::int64_t bytes) { samples_.emplace_back(Clock::now().time_since_epoch().count(), bytes); }
    void save(const fs::path& path) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(samples_.data()),
                  static_cast<std::streamsize>(samples_.size() * sizeof(Sample)));
    }
    static std::vector<Sample> load(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<Sample> samples;
        Sample sample;
        while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
            samples.push_back(sample);
        }
        return samples;
    }

    // The largest amount by which a figure of `ahead` exceeded the latest figure of `behind`.
    static std::int64_t lead(const std::vector<Sample>& ahead, const std::vector<Sample>& behind) {
        std::int64_t most = 0;
        std::size_t seen = 0;
        std::int64_t latest = 0;
        for (const auto& [at, bytes] : ahead) {
            while (seen < behind.size() && behind[seen].first <= at) {
                latest = behind[seen++].second;
            }
            most = std::max(most, bytes - latest);
        }
        return most;
    }

private:
    std::vector<Sample> samples_;
};

long peakKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A deterministic, incompressible byte stream.
void fill(std::vector<std::uint8_t>& buffer, std::uint64_t& state) {
    for (std::size_t i = 0; i + 8 <= buffer.size(); i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(buffer.data() + i, &state, 8);
    }
}

void writeFile(const fs::path& path, std::int64_t size, std::uint64_t seed) {
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint8_t> block(1 << 20);
    std::uint64_t state = seed | 1;
    for (std::int64_t left = size; left > 0;) {
        fill(block, state);
        const auto n =
            static_cast<std::streamsize>(std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size())));
        out.write(reinterpret_cast<const char*>(block.data()), n);
        left -= n;
    }
}

// Single-core BLAKE2b-256 over 256 MiB in 8 MiB calls, in MB/s.
double blakeRate() {
    std::vector<std::uint8_t> block(8 << 20);
    std::uint64_t state = 7;
    fill(block, state);
    const auto start = Clock::now();
    for (int i = 0; i < 32; ++i) {
        block[0] = static_cast<std::uint8_t>(crypto::Blake2b::hash256(block)[0] + i);
    }
    return 32.0 * static_cast<double>(block.size()) / since(start) / 1e6;
}

// Single-core ChaCha20-Poly1305 sealing of full frames over 256 MiB, in MB/s.
double aeadRate() {
    const std::vector<std::uint8_t> key(32, 0x42);
    const std::vector<std::uint8_t> part(noise::CipherState::kMaxPlaintextSize, 0x63);
    std::vector<std::uint8_t> out(noise::CipherState::kMaxMessageSize);
    noise::CipherState sealing(key);
    const int frames = static_cast<int>((256 << 20) / part.size());
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        sealing.encryptWithAd({}, part, out);
    }
    return frames * static_cast<double>(part.size()) / since(start) / 1e6;
}

// The disk under `folder` writing `bytes` durably as the receiver must: 8 MiB at a time, each
// synced before the next is written, in MB/s. No transfer can store faster than this.
double diskRate(const fs::path& folder, std::int64_t bytes) {
    const fs::path path = folder / "disk-rate.bin";
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("disk rate file cannot be created");
    }
    std::vector<std::uint8_t> block(8 << 20);
    std::uint64_t state = 13;
    fill(block, state);
    const auto start = Clock::now();
    bool ok = true;
    for (std::int64_t written = 0; ok && written < bytes; written += static_cast<std::int64_t>(block.size())) {
        ok = ::pwrite(fd, block.data(), block.size(), static_cast<off_t>(written)) ==
                 static_cast<ssize_t>(block.size()) &&
             ::fdatasync(fd) == 0;
    }
    const double seconds = since(start);
    ::close(fd);
    fs::remove(path);
    if (!ok) {
        throw std::runtime_error("disk rate write failed");
    }
    return static_cast<double>(bytes) / seconds / 1e6;
}

// Runs `body` in a child process and hands its report back.
template <class Body> pid_t spawn(int fds[2], Body&& body) {
    std::cout.flush();
    // A child starts with the benchmark's own resident pages counted as its own: what the earlier
    // measurements freed is handed back first, so a side's peak is the transfer's.
    ::malloc_trim(0);
    if (::pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        ::close(fds[0]);
        SideReport report;
        try {
            report = body();
        } catch (const std::exception& failure) {
            std::cerr << "child failed: " << failure.what() << "\n";
        }
        report.peakKiB = peakKiB();
        [[maybe_unused]] auto written = ::write(fds[1], &report, sizeof report);
        ::_exit(0);
    }
    ::close(fds[1]);
    return pid;
}

SideReport collect(int fd, pid_t pid) {
    SideReport report;
    if (::read(fd, &report, sizeof report) != static_cast<ssize_t>(sizeof report)) {
        report.ok = 0;
    }
    ::close(fd);
    ::waitpid(pid, nullptr, 0);
    return report;
}

struct Stacks {
    fs::path senderState;
    fs::path receiverState;
    fs::path receiveRoot;
};

Figures runTransfer(const Stacks& stacks, const std::vector<fs::path>& picked, const std::string& transferId) {
    int portPipe[2];
    if (::pipe(portPipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    int receiverFds[2];
    const pid_t receiver = spawn(receiverFds, [&]() -> SideReport {
        ::close(portPipe[0]);
        auto store = store::openStore(stacks.receiverState);
        const auto root = stacks.receiveRoot.string();
        transfer::TransferAdmission admission([root] { return root; });
        const auto answering = admission.incoming().subscribe([](const auto& incoming) {
            if (incoming) {
                incoming->accept();
            }
        });
        SideReport report;
        std::atomic<bool> served{false};
        session::TrustedConnectionHandler handler{
            [](const device::DeviceIdentity&) { return std::string("Gönderen"); },
            [](const session::PairingChallenge&, std::stop_token) { return false; },
            [&](session::TrustedConnection& connection, std::stop_token stop) {
                std::shared_ptr<transfer::IosTransferSink> sink;
                try {
                    admission.receive(
                        std::move(connection), nullptr,
                        [&](const std::shared_ptr<transfer::IncomingTransfer>& incoming, std::stop_token) {
                            sink = std::make_shared<transfer::IosTransferSink>(root, incoming->manifest(),
                                                                               incoming->sender(), store);
                        },
                        [&](const transfer::ApprovedTransfer& approved, std::stop_token phase) {
                            ProgressTrace trace;
                            const auto result = transfer::TransferReceiver::receive(
                                approved, *sink, [&trace](const auto& progress) { trace.note(progress.bytes()); },
                                phase);
                            trace.save(stacks.receiverState / "progress.bin");
                            report.ok = std::all_of(result.items().begin(), result.items().end(), [](const auto& i) {
                                return i.status() == transfer::TransferItemStatus::VERIFIED;
                            });
                        },
                        stop);
                } catch (const std::exception& failure) {
                    std::cerr << "receive failed: " << failure.what() << "\n";
                }
                served = true;
                served.notify_all();
            }};
        auto tcp = session::TcpListener::bind("127.0.0.1", 0);
        const int port = tcp->boundPort();
        session::Listener listener(
            std::move(tcp), store, nullptr, session::SessionConfig(), [](const store::Peer&) {},
            [](session::SecureSession&, const store::Peer&, std::stop_token) {}, [](std::exception_ptr) {},
            std::nullopt, handler);
        std::jthread loop([&](std::stop_token stop) { listener.run(stop); });
        [[maybe_unused]] auto written = ::write(portPipe[1], &port, sizeof port);
        ::close(portPipe[1]);
        served.wait(false);
        listener.close();
        loop.join();
        store->close();
        return report;
    });
    ::close(portPipe[1]);
    int port = 0;
    if (::read(portPipe[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) {
        port = 0;
    }
    ::close(portPipe[0]);

    int senderFds[2];
    const pid_t sender = spawn(senderFds, [&]() -> SideReport {
        auto store = store::openStore(stacks.senderState);
        const auto peer = store->peers().at(0);
        auto access = std::make_shared<transfer::IosFileContentAccess>(std::make_shared<platform::PathFileAccess>());
        std::vector<transfer::PickedUrl> urls;
        for (const auto& path : picked) {
            urls.push_back(transfer::PickedUrl::file(path.string()));
        }
        const transfer::TransferSource source(access->prepare(urls, transferId), access);
        transfer::TransferAdmission admission([] { return std::string("/unused"); });
        SideReport report;
        const auto start = Clock::now();
        auto session = session::TrustedDevices::open(peer, device::DeviceEndpoint("127.0.0.1", port), *store,
                                                     session::SessionConfig());
        admission.send(std::move(session), source.content().manifest(), nullptr,
                       [&](const transfer::ApprovedTransfer& approved, std::stop_token stop) {
                           ProgressTrace trace;
                           transfer::TransferSender::send(
                               approved, source, *store,
                               [&trace](const auto& progress) { trace.note(progress.bytes()); }, stop);
                           trace.save(stacks.senderState / "progress.bin");
                           report.ok = 1;
                       });
        report.seconds = since(start);
        store->close();
        return report;
    });
    const auto sent = collect(senderFds[0], sender);
    const auto received = collect(receiverFds[0], receiver);
    const auto lead = ProgressTrace::lead(ProgressTrace::load(stacks.senderState / "progress.bin"),
                                          ProgressTrace::load(stacks.receiverState / "progress.bin"));
    return {sent.seconds, sent.peakKiB, received.peakKiB, sent.ok != 0 && received.ok != 0, lead};
}

// 1 GiB of Chunk messages between two sessions in two processes, after a real IK handshake.
Figures sessionOnly(std::int64_t mib) {
    const auto initiatorStatic = crypto::X25519::keyPair();
    const auto responderStatic = crypto::X25519::keyPair();
    auto listener = session::TcpListener::bind("127.0.0.1", 0);
    const int port = listener->boundPort();
    const std::int64_t messages = mib / 8;
    int receiverFds[2];
    const pid_t receiver = spawn(receiverFds, [&]() -> SideReport {
        auto socket = listener->accept();
        listener->close();
        noise::HandshakeState responder(noise::Pattern::IK, false, {}, responderStatic);
        responder.readMessage(session::readNoiseMessage(*socket));
        session::writeNoiseMessage(*socket, responder.writeMessage());
        auto [receiving, sending] = responder.split();
        session::SecureSession channel(std::move(socket), std::move(sending), std::move(receiving),
                                       session::SessionConfig(), false, 2);
        for (std::int64_t i = 0; i < messages; ++i) {
            channel.receive();
        }
        channel.send(wire::Chunk("done", 0, {1}, std::vector<std::uint8_t>(32)));
        channel.close();
        return {0, 0, 1};
    });
    int senderFds[2];
    const pid_t sender = spawn(senderFds, [&]() -> SideReport {
        auto socket = session::TcpSocket::connect("127.0.0.1", port, 5'000);
        noise::HandshakeState initiator(noise::Pattern::IK, true, {}, initiatorStatic, responderStatic.publicKey());
        session::writeNoiseMessage(*socket, initiator.writeMessage());
        initiator.readMessage(session::readNoiseMessage(*socket, true));
        auto [sending, receiving] = initiator.split();
        session::SecureSession channel(std::move(socket), std::move(sending), std::move(receiving),
                                       session::SessionConfig(), false, 2);
        std::vector<std::uint8_t> data(8 << 20);
        std::uint64_t state = 3;
        fill(data, state);
        const wire::Chunk bulk("entry", 0, data, crypto::Blake2b::hash256(data));
        const auto start = Clock::now();
        for (std::int64_t i = 0; i < messages; ++i) {
            channel.send(bulk);
        }
        channel.receive();
        const double seconds = since(start);
        channel.close();
        return {seconds, 0, 1};
    });
    const auto sent = collect(senderFds[0], sender);
    const auto received = collect(receiverFds[0], receiver);
    listener->close();
    return {sent.seconds, sent.peakKiB, received.peakKiB, sent.ok != 0 && received.ok != 0};
}

// OpenSSH scp of the same content to the private sshd that scripts/bench-loopback started, given
// as "user@127.0.0.1 port key" in TANDREL_BENCH_SCP; none without it. scp syncs nothing.
struct ScpTarget {
    std::string login;
    std::string port;
    std::string key;
};

std::optional<ScpTarget> scpTarget() {
    const char* value = std::getenv("TANDREL_BENCH_SCP");
    if (value == nullptr) {
        return std::nullopt;
    }
    std::istringstream fields(value);
    ScpTarget target;
    if (!(fields >> target.login >> target.port >> target.key)) {
        return std::nullopt;
    }
    return target;
}

std::optional<double> scpSeconds(const ScpTarget& target, const fs::path& source, const fs::path& destination) {
    fs::create_directories(destination);
    const std::string command = "scp -q -B -r -P " + target.port + " -i '" + target.key +
                                "' -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR"
                                " -c chacha20-poly1305@openssh.com '" +
                                source.string() + "' '" + target.login + ":" + destination.string() + "/'";
    std::cout.flush();
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double seconds = since(start);
    fs::remove_all(destination);
    if (status != 0) {
        return std::nullopt;
    }
    return seconds;
}

void prepareStacks(const Stacks& stacks) {
    fs::create_directories(stacks.senderState);
    fs::create_directories(stacks.receiverState);
    fs::create_directories(stacks.receiveRoot);
    auto senderStore = store::openStore(stacks.senderState);
    auto receiverStore = store::openStore(stacks.receiverState);
    const auto senderKey = senderStore->identity(crypto::X25519::keyPair);
    const auto receiverKey = receiverStore->identity(crypto::X25519::keyPair);
    receiverStore->upsertPeer(senderKey.publicKey(), "Gönderen");
    senderStore->upsertPeer(receiverKey.publicKey(), "Alıcı");
    senderStore->close();
    receiverStore->close();
}

struct Range {
    double low = 1e300;
    double high = 0;
    void add(double v) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
};

std::string range(const Range& r, int precision = 0) {
    char text[96];
    std::snprintf(text, sizeof text, "%.*f-%.*f", precision, r.low, precision, r.high);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    const auto usage = [] {
        std::cerr << "usage: bench_loopback_transfer [--mib N] [--files N] [--runs N] [--only file|files|session]\n";
        return 2;
    };
    // A whole number from 1 to `most`, all of the text: "10x" or "-1" is a typing error, not 10 or -1.
    const auto count = [](const std::string& text, std::int64_t most, std::int64_t& out) {
        std::size_t used = 0;
        try {
            out = std::stoll(text, &used);
        } catch (const std::exception&) {
            return false;
        }
        return used == text.size() && out >= 1 && out <= most;
    };
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc) {
            return usage();
        }
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        std::int64_t number = 0;
        if (name == "--only" && (value == "file" || value == "files" || value == "session")) {
            options.only = value;
        } else if (name == "--mib" && count(value, 1 << 20, number)) {
            options.mib = number;
        } else if (name == "--files" && count(value, 1'000'000, number)) {
            options.files = static_cast<int>(number);
        } else if (name == "--runs" && count(value, 1'000, number)) {
            options.runs = static_cast<int>(number);
        } else {
            return usage();
        }
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/tandrel-loopback-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::cerr << "no temporary directory\n";
        return 1;
    }
    const fs::path root = fs::canonical(pattern);
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);

    const fs::path big = root / "source" / "big.bin";
    const fs::path many = root / "source" / "many";
    fs::create_directories(many);
    writeFile(big, options.mib << 20, 11);
    std::int64_t manyBytes = 0;
    std::uint64_t sizes = 5;
    for (int i = 0; i < options.files; ++i) {
        sizes = sizes * 6364136223846793005ULL + 1442695040888963407ULL;
        const auto size = static_cast<std::int64_t>((sizes >> 33) % (128 * 1024 + 1));
        writeFile(many / ("f" + std::to_string(i) + ".bin"), size, static_cast<std::uint64_t>(i) + 100);
        manyBytes += size;
    }
    const Stacks stacks{root / "sender", root / "receiver", root / "Alınanlar"};
    prepareStacks(stacks);

    std::cout << "cores " << std::thread::hardware_concurrency() << ", file " << options.mib << " MiB, "
              << options.files << " files of " << manyBytes << " bytes\n";
    const auto scp = scpTarget();
    Range blake, aead, disk, bigRate, bigRatio, perFile, sessionRate, sessionRatio, senderMiB, receiverMiB, leadMiB,
        scpBig, scpMany;
    bool ok = true;
    if (!options.only.empty()) {
        // One measurement, repeated, with nothing else around it: for a profiler.
        bool fine = true;
        for (int run = 0; run < options.runs; ++run) {
            if (options.only == "session") {
                const auto channel = sessionOnly(1024);
                fine = fine && channel.ok;
                std::printf("session %.0f MB/s\n", 1024.0 * (1 << 20) / channel.seconds / 1e6);
            } else if (options.only == "file") {
                const auto one = runTransfer(stacks, {big}, "big-" + std::to_string(run));
                fs::remove_all(stacks.receiveRoot);
                fine = fine && one.ok;
                std::printf("file %.0f MB/s, peak %ld/%ld MiB, sender's lead up to %.1f MiB\n",
                            static_cast<double>(options.mib << 20) / one.seconds / 1e6, one.senderKiB / 1024,
                            one.receiverKiB / 1024, static_cast<double>(one.lead) / (1 << 20));
            } else {
                const auto files = runTransfer(stacks, {many}, "many-" + std::to_string(run));
                fs::remove_all(stacks.receiveRoot);
                fine = fine && files.ok;
                std::printf("%d files %.2f s, %.2f ms/file\n", options.files, files.seconds,
                            files.seconds / options.files * 1e3);
            }
        }
        fs::remove_all(root);
        return fine ? 0 : 1;
    }
    for (int run = 0; run < options.runs; ++run) {
        const double d = diskRate(stacks.receiveRoot.parent_path(), options.mib << 20);
        disk.add(d);
        const double blakeBefore = blakeRate();
        const auto one = runTransfer(stacks, {big}, "big-" + std::to_string(run));
        const double blakeAfter = blakeRate();
        const double b = (blakeBefore + blakeAfter) / 2;
        blake.add(b);
        fs::remove_all(stacks.receiveRoot);
        const auto files = runTransfer(stacks, {many}, "many-" + std::to_string(run));
        fs::remove_all(stacks.receiveRoot);
        const double aeadBefore = aeadRate();
        const auto channel = sessionOnly(1024);
        const double aeadAfter = aeadRate();
        const double a = (aeadBefore + aeadAfter) / 2;
        aead.add(a);
        ok = ok && one.ok && files.ok && channel.ok;
        const double rate = static_cast<double>(options.mib << 20) / one.seconds / 1e6;
        const double overhead = (files.seconds - static_cast<double>(manyBytes) / (rate * 1e6)) / options.files * 1e3;
        const double channelRate = 1024.0 * (1 << 20) / channel.seconds / 1e6;
        bigRate.add(rate);
        bigRatio.add(rate / b);
        perFile.add(overhead);
        sessionRate.add(channelRate);
        sessionRatio.add(channelRate / a);
        senderMiB.add(static_cast<double>(one.senderKiB) / 1024);
        receiverMiB.add(static_cast<double>(one.receiverKiB) / 1024);
        leadMiB.add(static_cast<double>(one.lead) / (1 << 20));
        if (scp) {
            const auto bigSeconds = scpSeconds(*scp, big, root / "scp");
            const auto manySeconds = scpSeconds(*scp, many, root / "scp");
            ok = ok && bigSeconds && manySeconds;
            if (bigSeconds && manySeconds) {
                scpBig.add(static_cast<double>(options.mib << 20) / *bigSeconds / 1e6);
                scpMany.add(*manySeconds);
                std::printf("run %d: scp file %.0f MB/s, %d files %.2f s\n", run + 1,
                            static_cast<double>(options.mib << 20) / *bigSeconds / 1e6, options.files, *manySeconds);
            }
        }
        std::printf("run %d: blake2b %.0f MB/s (%.0f/%.0f), aead %.0f MB/s (%.0f/%.0f), disk %.0f MB/s | file %.0f "
                    "MB/s (%.2f of blake2b, %.2f of disk), peak %ld/%ld MiB | %d files %.2f s, %.2f ms/file overhead | "
                    "session %.0f MB/s (%.2f of aead)%s\n",
                    run + 1, b, blakeBefore, blakeAfter, a, aeadBefore, aeadAfter, d, rate, rate / b, rate / d,
                    one.senderKiB / 1024, one.receiverKiB / 1024, options.files, files.seconds, overhead, channelRate,
                    channelRate / a, one.ok && files.ok && channel.ok ? "" : " FAILED");
    }
    std::cout << "summary over " << options.runs << " runs on " << std::thread::hardware_concurrency() << " cores:\n"
              << "  single-core blake2b-256 " << range(blake) << " MB/s, chacha20-poly1305 " << range(aead)
              << " MB/s (each the mean of its rates before and after what it bounds)\n"
              << "  disk, 8 MiB writes each synced: " << range(disk) << " MB/s\n"
              << "  file: " << range(bigRate) << " MB/s, " << range(bigRatio, 2) << " of blake2b (goal >= 0.70)\n"
              << "  files: " << range(perFile, 2) << " ms overhead per file (goal <= 1)\n"
              << "  session: " << range(sessionRate) << " MB/s, " << range(sessionRatio, 2)
              << " of chacha20-poly1305 (goal >= 1.00)\n"
              << "  peak resident: sender " << range(senderMiB) << " MiB, receiver " << range(receiverMiB)
              << " MiB (goal <= 96)\n"
              << "  file: the sender's progress led the receiver's by up to " << range(leadMiB, 1)
              << " MiB (a chunk is 8 MiB)\n";
    if (scp) {
        std::cout << "  scp (chacha20-poly1305, no sync): file " << range(scpBig) << " MB/s, files "
                  << range(scpMany, 2) << " s\n";
    }
    fs::remove_all(root);
    return ok ? 0 : 1;
}
