// A whole transfer as a user runs it: two stacks in two processes over loopback, the sender
// reading real files through the picked-file reader, the receiver writing them through the real
// receive sink into a real receive folder with every sync. Each figure is set beside what bounds
// it, measured in the same run on one core: BLAKE2b-256 for a file (the whole-file digest is one
// sequential pass on each side) and ChaCha20-Poly1305 for the session alone; the disk's own rate
// for writes synced as the receiver syncs them is printed beside the file's, as its other bound.
// A core's speed on a shared machine drifts within seconds, so each of the two rates is measured
// right before and right after what it bounds, and their mean is the one it is set against.
//
// The many small files are received twice per run: into a folder on the real disk (--disk,
// /var/tmp unless given) and into one on tmpfs (--tmpfs, /dev/shm unless given; left out when it is
// not tmpfs). Under scripts/bench-loopback each is set beside OpenSSH scp of the same folder to a
// private sshd followed by `sync -f` of its destination, as the receiver here syncs every file.
// Each side's CPU time (user + system, all of its threads) is divided by the file count, with its
// user part beside it; for scp the client's is its own and the server's is what the sshd reaped
// from the session.
//
// The small files also go through the app's own path, in turn with the stream alone and scp: on
// each side the store and the coordinator (its scheduler, admission, job list and store writes),
// and on the receiving side the listener handing the connection to the coordinator, as the app
// builds them, in processes whose allocator is set up as the app's; the receiver's user accepts at
// once. Its time is set beside the stream's and scp's.
//
// The scale case (asked for by name: minutes at 60,000 files) sends 2,000, 10,000 and 60,000 files
// of 0-4 KiB (--scale), through the stream alone and the app's path in turns, and reports the time,
// each side's peak resident memory (VmHWM) and, from one count to the next, what each further entry
// costs at the peak: the baseline of the process drops out of that difference.
//
//   bench_loopback_transfer [--mib N] [--files N] [--runs N] [--cases file,files,session,scale]
//                           [--scale N,N,...] [--disk DIR] [--tmpfs DIR] [--only file|files|app|session]
//
// Prints one line per case and run, each with the load average it ran under, and a summary of
// medians and ranges. Peak resident memory is each process's own.
// The sender's lead is how far its progress figure ran ahead of the receiver's during the file's
// transfer: both sides note each figure with the monotonic clock they share, and for every figure
// of the sender the receiver's latest one at that moment is taken from it.
#include "crypto/Blake2b.h"
#include "crypto/X25519.h"
#include "device/DeviceDirectory.h"
#include "device/DiscoveryTxt.h"
#include "noise/CipherState.h"
#include "noise/HandshakeState.h"
#include "platform/files/PathFileAccess.h"
#include "runtime/CancelledError.h"
#include "runtime/Deadline.h"
#include "runtime/ProcessMemory.h"
#include "runtime/SystemClock.h"
#include "session/DeviceConnections.h"
#include "session/Listener.h"
#include "session/NoiseFrame.h"
#include "session/SecureSession.h"
#include "session/SessionConfig.h"
#include "session/TcpListener.h"
#include "session/TcpSocket.h"
#include "session/TrustedDevices.h"
#include "store/Store.h"
#include "transfer/coordinator/DefaultTransferConnections.h"
#include "transfer/coordinator/DefaultTransferCoordinator.h"
#include "transfer/files/IosFileContentAccess.h"
#include "transfer/files/IosTransferSink.h"
#include "transfer/stream/TransferAdmission.h"
#include "transfer/stream/TransferReceiver.h"
#include "transfer/stream/TransferSender.h"
#include "transfer/stream/TransferSource.h"
#include "wire/Chunk.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
    bool fileCase = true;
    bool filesCase = true;
    bool sessionCase = true;
    bool scaleCase = false; // minutes at 60,000 files: asked for by name
    std::vector<int> scale{2'000, 10'000, 60'000};
    std::string disk = "/var/tmp";
    std::string tmpfs = "/dev/shm";
    std::string only; // "file", "files" or "session": that measurement alone, for profiling
};

// CPU time, in seconds: what the process ran itself and what the kernel ran for it. The kernel's part
// holds the syncs' own work, which a receive folder on a real disk cannot do without.
struct Cpu {
    double user = 0;
    double system = 0;
    double total() const { return user + system; }
    Cpu operator-(const Cpu& earlier) const { return {user - earlier.user, system - earlier.system}; }
};

// What one side reports back to the parent through its pipe.
struct SideReport {
    double seconds = 0;
    long peakKiB = 0;
    int ok = 0;
    Cpu cpu;
};

struct Figures {
    double seconds = 0;
    Cpu senderCpu;
    Cpu receiverCpu;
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

// User and system time of this process's threads, living and gone, or of its reaped children.
Cpu cpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// The one-minute load average, the figure every measurement is stated with.
double load() {
    double averages[1] = {0};
    return ::getloadavg(averages, 1) == 1 ? averages[0] : -1;
}

// What `sync -f` does: everything written under `folder`'s file system reaches the disk, so a
// timed case starts with nothing of another's left to flush.
void flush(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) {
        throw std::runtime_error("cannot sync the file system of " + folder.string());
    }
    ::close(fd);
}

// What a small-files case received is moved aside until the benchmark ends, not removed: ext4
// without a journal passes over the inodes freed in the last few seconds when it allocates one, so
// every file the next case creates would first scan past the thousand just removed, a cost of the
// benchmark's cleaning rather than of either side measured.
void setAside(const fs::path& folder) {
    static int count = 0;
    if (fs::exists(folder)) {
        fs::rename(folder, folder.parent_path() / (".set-aside-" + std::to_string(++count)));
    }
}

// Whether `folder` is on ext4 without a journal, where a file created within a minute or so of a
// mass removal on the same disk (several when the removal is not yet written back) first passes
// over the inodes just freed: figures taken then are the file system's, whoever measures.
bool onExt4WithoutJournal(const fs::path& folder) {
    struct statfs facts {};
    struct stat status {};
    if (::statfs(folder.c_str(), &facts) != 0 ||
        facts.f_type != static_cast<decltype(facts.f_type)>(EXT4_SUPER_MAGIC) || ::stat(folder.c_str(), &status) != 0) {
        return false;
    }
    // Its device's name, from the mount whose device number it has: a journal shows in
    // /proc/fs/jbd2 under that name.
    const auto number = std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, field;
        fields >> id >> parent >> device;
        if (device != number) {
            continue;
        }
        while (fields >> field && field != "-") {
        }
        std::string type, source;
        fields >> type >> source;
        std::error_code ignored;
        return !fs::exists(fs::path("/proc/fs/jbd2") / (fs::path(source).filename().string() + "-8"), ignored);
    }
    return false;
}

bool onTmpfs(const fs::path& folder) {
    struct statfs facts {};
    return ::statfs(folder.c_str(), &facts) == 0 && (facts.f_type == static_cast<decltype(facts.f_type)>(TMPFS_MAGIC) ||
                                                     facts.f_type == static_cast<decltype(facts.f_type)>(RAMFS_MAGIC));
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

// The highest resident size this process has had, in KiB, as the kernel keeps it (VmHWM).
long highWaterKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return peakKiB();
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
        report.peakKiB = highWaterKiB();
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
        const Cpu cpuStart = cpuSeconds(RUSAGE_SELF);
        [[maybe_unused]] auto written = ::write(portPipe[1], &port, sizeof port);
        ::close(portPipe[1]);
        served.wait(false);
        listener.close();
        loop.join();
        store->close();
        report.cpu = cpuSeconds(RUSAGE_SELF) - cpuStart;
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
        const Cpu cpuStart = cpuSeconds(RUSAGE_SELF);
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
        report.cpu = cpuSeconds(RUSAGE_SELF) - cpuStart;
        return report;
    });
    const auto sent = collect(senderFds[0], sender);
    const auto received = collect(receiverFds[0], receiver);
    const auto lead = ProgressTrace::lead(ProgressTrace::load(stacks.senderState / "progress.bin"),
                                          ProgressTrace::load(stacks.receiverState / "progress.bin"));
    return {sent.seconds, sent.cpu, received.cpu, sent.peakKiB, received.peakKiB, sent.ok != 0 && received.ok != 0,
            lead};
}

// Discovery that knows one device, where the receiving stack listens.
class OneDevice final : public device::DeviceDirectory {
public:
    explicit OneDevice(std::optional<device::DiscoveredDevice> device = std::nullopt) : device_(std::move(device)) {}
    device::DiscoveryStateView state() override { return device::DiscoveryStateView(flow_); }
    std::optional<device::DiscoveredDevice> resolve(const std::string& serviceId, std::stop_token) override {
        return device_ && device_->serviceId() == serviceId ? device_ : std::nullopt;
    }

private:
    runtime::StateFlow<device::DiscoveryState> flow_{device::DiscoveryState(device::DiscoveryStatus::SEARCHING)};
    std::optional<device::DiscoveredDevice> device_;
};

// The job of `direction` with this transfer id once it has ended, waiting at most `seconds`.
std::optional<transfer::TransferJob> ended(transfer::DefaultTransferCoordinator& coordinator,
                                           transfer::TransferDirection direction, const std::string& transferId,
                                           std::int64_t seconds) {
    static runtime::SystemClock clock;
    const auto isEnded = [&](const transfer::TransferJob& job) {
        return job.direction() == direction && job.transferId() == transferId && job.terminal();
    };
    const auto list = coordinator.jobs().waitFor(
        [&](const transfer::TransferJobList& jobs) {
            return std::any_of(jobs.jobs().begin(), jobs.jobs().end(), isEnded);
        },
        {}, runtime::Deadline::after(clock, seconds * 1'000));
    if (!list) {
        return std::nullopt;
    }
    return *std::find_if(list->jobs().begin(), list->jobs().end(), isEnded);
}

bool allVerified(const transfer::TransferJob& job) {
    return job.state() == transfer::TransferJobState::COMPLETED &&
           std::all_of(job.results().begin(), job.results().end(),
                       [](const auto& item) { return item.status() == transfer::TransferItemStatus::VERIFIED; });
}

// The same transfer through the app's own path: on each side the store, the coordinator with its
// scheduler, admission, job publications and store writes, and on the receiving side the listener
// handing each trusted connection to the coordinator and the platform's receive sink, as the app
// builds them. The receiver's user accepts as soon as the request shows; the time runs from the
// enqueue to the sender's job COMPLETED.
Figures runAppTransfer(const Stacks& stacks, const std::vector<fs::path>& picked, const std::string& transferId) {
    constexpr std::int64_t kMostSeconds = 1'800;
    int portPipe[2];
    if (::pipe(portPipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    int receiverFds[2];
    const pid_t receiver = spawn(receiverFds, [&]() -> SideReport {
        runtime::shareOneAllocatorArena(); // as the app sets up its process
        ::close(portPipe[0]);
        auto store = store::openStore(stacks.receiverState);
        const auto root = stacks.receiveRoot.string();
        auto connections = std::make_shared<transfer::DefaultTransferConnections>(
            std::make_shared<session::DeviceConnections>(std::make_shared<OneDevice>(), store, "Alıcı"));
        auto coordinator = std::make_shared<transfer::DefaultTransferCoordinator>(
            store, connections,
            std::make_shared<transfer::IosFileContentAccess>(std::make_shared<platform::PathFileAccess>()),
            [root] { return root; },
            [store](const transfer::TransferManifest& manifest, const device::DeviceIdentity& sender,
                    const std::string& destination) {
                return std::make_shared<transfer::IosTransferSink>(destination, manifest, sender, store);
            });
        coordinator->ready();
        // The user's tap: the request is accepted from another thread once it shows.
        std::jthread user([&coordinator](std::stop_token stop) {
            try {
                const auto shown =
                    coordinator->incoming().waitFor([](const auto& incoming) { return incoming != nullptr; }, stop);
                if (shown) {
                    coordinator->accept(transfer::TransferJob::incoming((*shown)->manifest(), (*shown)->sender()).id());
                }
            } catch (const runtime::CancelledError&) {
                // The receive ended without a request.
            }
        });
        session::TrustedConnectionHandler handler{
            [](const device::DeviceIdentity&) { return std::string("Gönderen"); },
            [](const session::PairingChallenge&, std::stop_token) { return false; },
            [&coordinator](session::TrustedConnection& connection, std::stop_token stop) {
                coordinator->receive(std::move(connection), std::move(stop));
            },
            [&coordinator] { return coordinator->receivingEnabled(); }};
        auto tcp = session::TcpListener::bind("127.0.0.1", 0);
        const int port = tcp->boundPort();
        session::Listener listener(
            std::move(tcp), store, nullptr, session::SessionConfig(), [](const store::Peer&) {},
            [](session::SecureSession&, const store::Peer&, std::stop_token) {},
            [](std::exception_ptr failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& what) {
                    std::cerr << "receive failed: " << what.what() << "\n";
                }
            },
            std::nullopt, handler);
        std::jthread loop([&](std::stop_token stop) { listener.run(stop); });
        SideReport report;
        const Cpu cpuStart = cpuSeconds(RUSAGE_SELF);
        [[maybe_unused]] auto written = ::write(portPipe[1], &port, sizeof port);
        ::close(portPipe[1]);
        const auto job = ended(*coordinator, transfer::TransferDirection::RECEIVE, transferId, kMostSeconds);
        report.ok = job && allVerified(*job) ? 1 : 0;
        report.cpu = cpuSeconds(RUSAGE_SELF) - cpuStart;
        user.request_stop();
        listener.close();
        loop.join();
        coordinator->close();
        coordinator.reset();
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
        runtime::shareOneAllocatorArena(); // as the app sets up its process
        auto store = store::openStore(stacks.senderState);
        const auto peer = store->peers().at(0);
        const auto hint = device::DiscoveryTxt::identityHint(device::DeviceIdentity(peer.static_public));
        const device::DiscoveredDevice found("mdns:" + hint,
                                             device::DeviceAdvertisement(peer.name, hint, port, {2}, {}, true),
                                             {device::DeviceEndpoint("127.0.0.1", port)});
        auto connections = std::make_shared<transfer::DefaultTransferConnections>(
            std::make_shared<session::DeviceConnections>(std::make_shared<OneDevice>(found), store, "Gönderen"));
        auto access = std::make_shared<transfer::IosFileContentAccess>(std::make_shared<platform::PathFileAccess>());
        auto coordinator = std::make_shared<transfer::DefaultTransferCoordinator>(
            store, connections, access, [] { return std::string("/unused"); },
            [](const transfer::TransferManifest&, const device::DeviceIdentity&,
               const std::string&) -> std::shared_ptr<transfer::TransferSink> {
                throw std::logic_error("the sending stack receives nothing");
            });
        coordinator->ready();
        std::vector<transfer::PickedUrl> urls;
        for (const auto& path : picked) {
            urls.push_back(transfer::PickedUrl::file(path.string()));
        }
        const auto content = access->prepare(urls, transferId);
        SideReport report;
        const Cpu cpuStart = cpuSeconds(RUSAGE_SELF);
        const auto start = Clock::now();
        coordinator->enqueue(content, found);
        const auto job = ended(*coordinator, transfer::TransferDirection::SEND, transferId, kMostSeconds);
        report.seconds = since(start);
        report.cpu = cpuSeconds(RUSAGE_SELF) - cpuStart;
        report.ok = job && allVerified(*job) ? 1 : 0;
        if (job && !report.ok) {
            std::cerr << "send ended " << transfer::nameOf(job->state()) << "\n";
        }
        coordinator->close();
        coordinator.reset();
        store->close();
        return report;
    });
    const auto sent = collect(senderFds[0], sender);
    const auto received = collect(receiverFds[0], receiver);
    return {sent.seconds, sent.cpu, received.cpu, sent.peakKiB, received.peakKiB, sent.ok != 0 && received.ok != 0, 0};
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
        return {0, 0, 1, {}};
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
        return {seconds, 0, 1, {}};
    });
    const auto sent = collect(senderFds[0], sender);
    const auto received = collect(receiverFds[0], receiver);
    listener->close();
    return {sent.seconds, {}, {}, sent.peakKiB, received.peakKiB, sent.ok != 0 && received.ok != 0, 0};
}

// OpenSSH scp of the same content to the private sshd that scripts/bench-loopback started, given
// as "user@127.0.0.1 port key [sshd-pid]" in TANDREL_BENCH_SCP; none without it.
struct ScpTarget {
    std::string login;
    std::string port;
    std::string key;
    pid_t sshd = 0; // when known, the server side's CPU is what this process reaps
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
    if (!(fields >> target.sshd)) {
        target.sshd = 0;
    }
    return target;
}

// The sshd's children's user and system time, once it has reaped every session it forked: a
// session's processes are each waited for by its parent, so all of them end up counted here.
std::optional<double> reapedCpu(pid_t sshd) {
    const auto task = "/proc/" + std::to_string(sshd) + "/task/" + std::to_string(sshd) + "/children";
    for (int wait = 0; wait < 100; ++wait) {
        std::ifstream children(task);
        std::string child;
        if (!children || !(children >> child)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream stat("/proc/" + std::to_string(sshd) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto name = text.rfind(')');
    if (name == std::string::npos) {
        return std::nullopt;
    }
    // After the name: state is the first field, the children's user and system time the 14th and 15th.
    std::istringstream fields(text.substr(name + 1));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 15 && fields >> field; ++i) {
        if (i >= 14) {
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct ScpFigures {
    double seconds = 0;
    double clientCpu = 0;
    std::optional<double> serverCpu;
};

// scp -r of `source` into `destination`, then `sync -f` there: timed together, as the receiver
// above syncs what it writes before it answers. What it copied stays for the caller to clear.
std::optional<ScpFigures> scpRun(const ScpTarget& target, const fs::path& source, const fs::path& destination) {
    fs::create_directories(destination);
    flush(destination);
    const std::string command = "scp -q -B -r -P " + target.port + " -i '" + target.key +
                                "' -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR"
                                " -c chacha20-poly1305@openssh.com '" +
                                source.string() + "' '" + target.login + ":" + destination.string() +
                                "/' && sync -f '" + destination.string() + "'";
    std::cout.flush();
    const auto serverBefore = target.sshd != 0 ? reapedCpu(target.sshd) : std::nullopt;
    const double clientBefore = cpuSeconds(RUSAGE_CHILDREN).total();
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    ScpFigures figures{since(start), cpuSeconds(RUSAGE_CHILDREN).total() - clientBefore, std::nullopt};
    const auto serverAfter = target.sshd != 0 ? reapedCpu(target.sshd) : std::nullopt;
    if (serverBefore && serverAfter) {
        figures.serverCpu = *serverAfter - *serverBefore;
    }
    if (status != 0) {
        return std::nullopt;
    }
    return figures;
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

// One figure over the runs: the median is the figure, as one run on a shared machine can be slowed
// by anything; the range beside it shows how far the runs spread.
struct Series {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    bool empty() const { return values.empty(); }
    double median() const {
        auto sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const auto n = sorted.size();
        return n == 0 ? 0 : n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    std::string text(int precision = 0) const {
        if (values.empty()) {
            return "-";
        }
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        char text[128];
        std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f)", precision, median(), precision, *low, precision, *high);
        return text;
    }
};

// A file system the small files are received into, with the receiver's state beside its receive
// folder, and what was measured there.
struct Place {
    std::string name;
    fs::path folder;
    Stacks stacks;
    double goal = 1; // Tandrel's time over scp's, at most
    Series load, tandrel, scp, ratio, senderCpu, receiverCpu, senderUser, receiverUser, clientCpu, serverCpu, overhead;
    Series app, appRatio, appOver, appSenderCpu, appReceiverCpu;
};

// Temporary folders go whatever happens; the sides' processes leave through _exit and never get here.
struct Removal {
    std::vector<fs::path> folders;
    ~Removal() {
        for (const auto& folder : folders) {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    }
};

std::optional<fs::path> temporaryFolder(const std::string& under, const std::string& name) {
    std::string pattern = under + "/" + name + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::nullopt;
    }
    return fs::canonical(pattern);
}

double perFile(double seconds, int files) {
    return seconds / files * 1e3;
}

std::string fixed(double value, int precision) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", precision, value);
    return text;
}

// Many small files (0-4 KiB, 100 to a folder) at each count of `counts`, through the stream alone
// and through the app's path in turns, received on `where`: the time and each side's peak resident
// memory (VmHWM), and from one count to the next the peak memory each further entry costs.
bool scaleCase(const std::vector<int>& counts, int runs, const fs::path& sources, const Place& where) {
    struct Size {
        int files = 0;
        std::int64_t bytes = 0;
        fs::path folder;
        Series seconds[2], senderKiB[2], receiverKiB[2];
    };
    std::vector<Size> sizes;
    for (const int files : counts) {
        Size size;
        size.files = files;
        size.folder = sources / ("scale-" + std::to_string(files));
        std::uint64_t state = 17;
        for (int i = 0; i < files; ++i) {
            // Short names: the receiver's completion names every saved path in one message, which
            // at 60,000 entries of longer names passes the largest message a session carries.
            const auto folder = size.folder / ("d" + std::to_string(i / 100));
            if (i % 100 == 0) {
                fs::create_directories(folder);
            }
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const auto bytes = static_cast<std::int64_t>((state >> 33) % (4 * 1024 + 1));
            writeFile(folder / ("f" + std::to_string(i % 100)), bytes, static_cast<std::uint64_t>(i) + 7);
            size.bytes += bytes;
        }
        sizes.push_back(std::move(size));
    }
    const char* names[2] = {"stream", "app path"};
    // Every transfer starts from the stores as they were before the first: a stack reloads the jobs
    // it kept, so what one measurement left would weigh on the next.
    const auto pristine = [](const fs::path& state) { return fs::path(state.string() + ".pristine"); };
    for (const auto& state : {where.stacks.senderState, where.stacks.receiverState}) {
        fs::remove_all(pristine(state));
        fs::copy(state, pristine(state), fs::copy_options::recursive);
    }
    const auto restore = [&] {
        for (const auto& state : {where.stacks.senderState, where.stacks.receiverState}) {
            fs::remove_all(state);
            fs::copy(pristine(state), state, fs::copy_options::recursive);
        }
    };
    bool ok = true;
    for (int run = 0; run < runs; ++run) {
        for (auto& size : sizes) {
            for (int turn = 0; turn < 2; ++turn) {
                const int path = (turn + run) % 2;
                const double before = load();
                restore();
                flush(where.folder);
                const auto id = "scale-" + std::to_string(size.files) + "-" + std::to_string(run);
                const auto figures = path == 0 ? runTransfer(where.stacks, {size.folder}, id)
                                               : runAppTransfer(where.stacks, {size.folder}, id + "-app");
                setAside(where.stacks.receiveRoot);
                ok = ok && figures.ok;
                if (figures.ok) {
                    size.seconds[path].add(figures.seconds);
                    size.senderKiB[path].add(static_cast<double>(figures.senderKiB));
                    size.receiverKiB[path].add(static_cast<double>(figures.receiverKiB));
                }
                std::printf("run %d, load %.2f: %d files (%lld bytes) on %s, %s: %.2f s (cpu per file: sender %.3f ms, "
                            "receiver %.3f ms), peak %.1f/%.1f MiB%s\n",
                            run + 1, before, size.files, static_cast<long long>(size.bytes), where.name.c_str(),
                            names[path], figures.seconds, perFile(figures.senderCpu.total(), size.files),
                            perFile(figures.receiverCpu.total(), size.files),
                            static_cast<double>(figures.senderKiB) / 1024,
                            static_cast<double>(figures.receiverKiB) / 1024, figures.ok ? "" : " FAILED");
            }
        }
    }
    restore();
    std::cout << "  scale on " << where.name << ", median (range) over " << runs << " runs:\n";
    for (int path = 0; path < 2; ++path) {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const auto& size = sizes[i];
            const auto mib = [](const Series& kib) {
                Series in;
                for (const double value : kib.values) {
                    in.add(value / 1024);
                }
                return in.text(1);
            };
            std::cout << "    " << names[path] << ", " << size.files << " files: " << size.seconds[path].text(2)
                      << " s, peak sender " << mib(size.senderKiB[path]) << " MiB, receiver "
                      << mib(size.receiverKiB[path]) << " MiB\n";
            if (i > 0) {
                const auto& smaller = sizes[i - 1];
                const double more = size.files - smaller.files;
                const auto perEntry = [&](const Series& large, const Series& small) {
                    return fixed((large.median() - small.median()) * 1024 / more, 0);
                };
                std::cout << "      per entry from " << smaller.files << " to " << size.files << ": sender "
                          << perEntry(size.senderKiB[path], smaller.senderKiB[path]) << " B, receiver "
                          << perEntry(size.receiverKiB[path], smaller.receiverKiB[path])
                          << " B (goal <= 1536 from 2000 to 10000)\n";
            }
        }
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    const auto usage = [] {
        std::cerr << "usage: bench_loopback_transfer [--mib N] [--files N] [--runs N]\n"
                     "                               [--cases file,files,session,scale] [--scale N,N,...]\n"
                     "                               [--disk DIR] [--tmpfs DIR] [--only file|files|app|session]\n";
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
    // Names from file, files and session, comma separated, at least one, each once at most.
    const auto cases = [&options](const std::string& text) {
        options.fileCase = false;
        options.filesCase = false;
        options.sessionCase = false;
        options.scaleCase = false;
        std::istringstream names(text);
        std::string name;
        while (std::getline(names, name, ',')) {
            bool& chosen = name == "file"    ? options.fileCase
                           : name == "files" ? options.filesCase
                           : name == "scale" ? options.scaleCase
                                             : options.sessionCase;
            if ((name != "file" && name != "files" && name != "session" && name != "scale") || chosen) {
                return false;
            }
            chosen = true;
        }
        return !text.empty() && text.back() != ',' &&
               (options.fileCase || options.filesCase || options.sessionCase || options.scaleCase);
    };
    const auto folder = [](const std::string& text) {
        std::error_code failed;
        return fs::is_directory(text, failed);
    };
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc) {
            return usage();
        }
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        std::int64_t number = 0;
        if (name == "--only" && (value == "file" || value == "files" || value == "app" || value == "session")) {
            options.only = value;
        } else if (name == "--scale") {
            // Counts of files, ascending, comma separated.
            options.scale.clear();
            std::istringstream counts(value);
            std::string each;
            while (std::getline(counts, each, ',')) {
                if (!count(each, 1'000'000, number) || (!options.scale.empty() && number <= options.scale.back())) {
                    return usage();
                }
                options.scale.push_back(static_cast<int>(number));
            }
            if (options.scale.empty()) {
                return usage();
            }
        } else if (name == "--mib" && count(value, 1 << 20, number)) {
            options.mib = number;
        } else if (name == "--files" && count(value, 1'000'000, number)) {
            options.files = static_cast<int>(number);
        } else if (name == "--runs" && count(value, 1'000, number)) {
            options.runs = static_cast<int>(number);
        } else if (name == "--cases") {
            if (!cases(value)) {
                return usage();
            }
        } else if (name == "--disk" && folder(value)) {
            options.disk = value;
        } else if (name == "--tmpfs" && folder(value)) {
            options.tmpfs = value;
        } else {
            return usage();
        }
    }
    Removal removal;
    const char* tmp = std::getenv("TMPDIR");
    const auto made = temporaryFolder(tmp ? tmp : "/tmp", "tandrel-loopback");
    if (!made) {
        std::cerr << "no temporary directory\n";
        return 1;
    }
    const fs::path root = *made;
    removal.folders.push_back(root);
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);

    std::vector<Place> places;
    const auto place = [&](const std::string& name, const std::string& under, double goal) {
        const auto folder = temporaryFolder(under, "tandrel-receive");
        if (!folder) {
            throw std::runtime_error("no folder can be made under " + under);
        }
        removal.folders.push_back(*folder);
        Place made;
        made.name = name;
        made.folder = *folder;
        made.stacks = {root / "sender", *folder / "receiver", *folder / "Alınanlar"};
        made.goal = goal;
        places.push_back(std::move(made));
    };
    place("disk", options.disk, 1.0);
    const bool tmpfs = onTmpfs(options.tmpfs) && options.only.empty() && options.filesCase;
    if (tmpfs) {
        place("tmpfs", options.tmpfs, 0.8);
    }
    const Stacks& stacks = places.front().stacks;

    const fs::path big = root / "source" / "big.bin";
    const fs::path many = root / "source" / "many";
    fs::create_directories(many);
    if (options.fileCase || options.only == "file") {
        writeFile(big, options.mib << 20, 11);
    }
    std::int64_t manyBytes = 0;
    std::uint64_t sizes = 5;
    for (int i = 0; i < options.files; ++i) {
        sizes = sizes * 6364136223846793005ULL + 1442695040888963407ULL;
        const auto size = static_cast<std::int64_t>((sizes >> 33) % (128 * 1024 + 1));
        writeFile(many / ("f" + std::to_string(i) + ".bin"), size, static_cast<std::uint64_t>(i) + 100);
        manyBytes += size;
    }
    prepareStacks(stacks);
    // The same receiver everywhere: the sender trusts one peer.
    for (std::size_t i = 1; i < places.size(); ++i) {
        fs::copy(stacks.receiverState, places[i].stacks.receiverState, fs::copy_options::recursive);
        fs::create_directories(places[i].stacks.receiveRoot);
    }

    std::cout << "cores " << std::thread::hardware_concurrency() << ", file " << options.mib << " MiB, "
              << options.files << " files of " << manyBytes << " bytes, received on";
    for (const auto& where : places) {
        std::cout << " " << where.name << " (" << where.folder.string() << ")";
    }
    if (!tmpfs && options.filesCase && options.only.empty()) {
        std::cout << ", not on tmpfs: " << options.tmpfs << " is none";
    }
    if (onExt4WithoutJournal(places.front().folder)) {
        std::cout << "; the disk is ext4 without a journal: leave it a few minutes without removals before"
                     " measuring, as a file created soon after one scans past the inodes it freed";
    }
    std::cout << "\n";
    const auto scp = scpTarget();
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
                const auto files = options.only == "app" ? runAppTransfer(stacks, {many}, "many-" + std::to_string(run))
                                                         : runTransfer(stacks, {many}, "many-" + std::to_string(run));
                setAside(stacks.receiveRoot);
                fine = fine && files.ok;
                std::printf("%d files %.2f s, %.2f ms/file, cpu per file: sender %.3f ms, receiver %.3f ms\n",
                            options.files, files.seconds, perFile(files.seconds, options.files),
                            perFile(files.senderCpu.total(), options.files),
                            perFile(files.receiverCpu.total(), options.files));
            }
        }
        return fine ? 0 : 1;
    }
    Series loads, blake, aead, disk, bigRate, bigRatio, sessionRate, sessionRatio, senderMiB, receiverMiB, leadMiB,
        scpBig;
    for (int run = 0; run < options.runs; ++run) {
        std::optional<double> rate;
        if (options.fileCase) {
            const double before = load();
            loads.add(before);
            const double d = diskRate(stacks.receiveRoot.parent_path(), options.mib << 20);
            disk.add(d);
            const double blakeBefore = blakeRate();
            const auto one = runTransfer(stacks, {big}, "big-" + std::to_string(run));
            const double blakeAfter = blakeRate();
            const double b = (blakeBefore + blakeAfter) / 2;
            blake.add(b);
            fs::remove_all(stacks.receiveRoot);
            ok = ok && one.ok;
            const double fileRate = static_cast<double>(options.mib << 20) / one.seconds / 1e6;
            if (one.ok) {
                rate = fileRate;
                bigRate.add(fileRate);
                bigRatio.add(fileRate / b);
                senderMiB.add(static_cast<double>(one.senderKiB) / 1024);
                receiverMiB.add(static_cast<double>(one.receiverKiB) / 1024);
                leadMiB.add(static_cast<double>(one.lead) / (1 << 20));
            }
            std::printf("run %d, load %.2f: blake2b %.0f MB/s (%.0f/%.0f), disk %.0f MB/s | file %.0f MB/s (%.2f of "
                        "blake2b, %.2f of disk), peak %ld/%ld MiB, sender's lead up to %.1f MiB%s\n",
                        run + 1, before, b, blakeBefore, blakeAfter, d, fileRate, fileRate / b, fileRate / d,
                        one.senderKiB / 1024, one.receiverKiB / 1024, static_cast<double>(one.lead) / (1 << 20),
                        one.ok ? "" : " FAILED");
            if (scp) {
                const auto copied = scpRun(*scp, big, stacks.receiveRoot.parent_path() / "scp");
                fs::remove_all(stacks.receiveRoot.parent_path() / "scp");
                ok = ok && copied.has_value();
                if (copied) {
                    scpBig.add(static_cast<double>(options.mib << 20) / copied->seconds / 1e6);
                    std::printf("run %d, load %.2f: scp + sync -f file %.0f MB/s\n", run + 1, load(),
                                static_cast<double>(options.mib << 20) / copied->seconds / 1e6);
                }
            }
        }
        for (auto& where : places) {
            if (!options.filesCase) {
                break;
            }
            const double before = load();
            loads.add(before);
            where.load.add(before);
            // The stream alone, the app's path and scp take turns, each run starting one further on,
            // so a drift within a run weighs on all three alike.
            std::optional<Figures> files;
            std::optional<Figures> app;
            std::optional<ScpFigures> copied;
            for (int turn = 0; turn < 3; ++turn) {
                const int which = (turn + run) % 3;
                if (which == 0) {
                    flush(where.folder);
                    files = runTransfer(where.stacks, {many}, "many-" + where.name + std::to_string(run));
                    setAside(where.stacks.receiveRoot);
                } else if (which == 1) {
                    flush(where.folder);
                    app = runAppTransfer(where.stacks, {many}, "app-" + where.name + std::to_string(run));
                    setAside(where.stacks.receiveRoot);
                } else if (scp) {
                    copied = scpRun(*scp, many, where.folder / "scp");
                    setAside(where.folder / "scp");
                }
            }
            ok = ok && files->ok && app->ok && (!scp || copied.has_value());
            // A failed run has no figures: it is reported as failed and left out of the medians.
            if (files->ok) {
                where.tandrel.add(files->seconds);
                where.senderCpu.add(perFile(files->senderCpu.total(), options.files));
                where.receiverCpu.add(perFile(files->receiverCpu.total(), options.files));
                where.senderUser.add(perFile(files->senderCpu.user, options.files));
                where.receiverUser.add(perFile(files->receiverCpu.user, options.files));
            }
            std::string overhead;
            if (files->ok && rate && &where == &places.front()) {
                const double perFileOverhead =
                    perFile(files->seconds - static_cast<double>(manyBytes) / (*rate * 1e6), options.files);
                where.overhead.add(perFileOverhead);
                overhead = ", " + fixed(perFileOverhead, 2) + " ms/file over the file's rate";
            }
            std::printf("run %d, load %.2f: %d files on %s: tandrel %.2f s (cpu per file: sender %.3f ms, user %.3f; "
                        "receiver %.3f ms, user %.3f%s)%s",
                        run + 1, before, options.files, where.name.c_str(), files->seconds,
                        perFile(files->senderCpu.total(), options.files), perFile(files->senderCpu.user, options.files),
                        perFile(files->receiverCpu.total(), options.files),
                        perFile(files->receiverCpu.user, options.files), overhead.c_str(), files->ok ? "" : " FAILED");
            if (copied) {
                where.scp.add(copied->seconds);
                if (files->ok) {
                    where.ratio.add(files->seconds / copied->seconds);
                }
                where.clientCpu.add(perFile(copied->clientCpu, options.files));
                std::printf(" | scp + sync -f %.2f s (cpu per file: client %.3f ms", copied->seconds,
                            perFile(copied->clientCpu, options.files));
                if (copied->serverCpu) {
                    where.serverCpu.add(perFile(*copied->serverCpu, options.files));
                    std::printf(", server %.3f ms", perFile(*copied->serverCpu, options.files));
                }
                std::printf(") | tandrel/scp %.2f", files->seconds / copied->seconds);
            } else if (scp) {
                std::printf(" | scp FAILED");
            }
            std::printf("\n");
            if (app->ok) {
                where.app.add(app->seconds);
                where.appSenderCpu.add(perFile(app->senderCpu.total(), options.files));
                where.appReceiverCpu.add(perFile(app->receiverCpu.total(), options.files));
                if (files->ok) {
                    where.appOver.add(perFile(app->seconds - files->seconds, options.files));
                }
                if (copied) {
                    where.appRatio.add(app->seconds / copied->seconds);
                }
            }
            std::printf("run %d: %d files on %s through the app's path: %.2f s (cpu per file: sender %.3f ms, receiver "
                        "%.3f ms), %.2f ms/file over the stream's%s",
                        run + 1, options.files, where.name.c_str(), app->seconds,
                        perFile(app->senderCpu.total(), options.files),
                        perFile(app->receiverCpu.total(), options.files),
                        perFile(app->seconds - files->seconds, options.files), app->ok ? "" : " FAILED");
            if (copied) {
                std::printf(" | app/scp %.2f", app->seconds / copied->seconds);
            }
            std::printf("\n");
        }
        if (options.sessionCase) {
            const double before = load();
            loads.add(before);
            const double aeadBefore = aeadRate();
            const auto channel = sessionOnly(1024);
            const double aeadAfter = aeadRate();
            const double a = (aeadBefore + aeadAfter) / 2;
            aead.add(a);
            ok = ok && channel.ok;
            const double channelRate = 1024.0 * (1 << 20) / channel.seconds / 1e6;
            if (channel.ok) {
                sessionRate.add(channelRate);
                sessionRatio.add(channelRate / a);
            }
            std::printf("run %d, load %.2f: aead %.0f MB/s (%.0f/%.0f) | session %.0f MB/s (%.2f of aead)%s\n", run + 1,
                        before, a, aeadBefore, aeadAfter, channelRate, channelRate / a, channel.ok ? "" : " FAILED");
        }
    }
    if (options.scaleCase) {
        ok = scaleCase(options.scale, options.runs, root / "source", places.front()) && ok;
    }
    std::cout << "summary over " << options.runs << " runs on " << std::thread::hardware_concurrency()
              << " cores, median (range):\n"
              << "  load average (1 min) as each case began: " << loads.text(2) << "\n";
    if (options.fileCase) {
        std::cout << "  single-core blake2b-256 " << blake.text() << " MB/s (the mean of its rates before and after)\n"
                  << "  disk, 8 MiB writes each synced: " << disk.text() << " MB/s\n"
                  << "  file: " << bigRate.text() << " MB/s, " << bigRatio.text(2) << " of blake2b (goal >= 0.70)\n"
                  << "  peak resident: sender " << senderMiB.text() << " MiB, receiver " << receiverMiB.text()
                  << " MiB (goal <= 96)\n"
                  << "  file: the sender's progress led the receiver's by up to " << leadMiB.text(1)
                  << " MiB (a chunk is 8 MiB)\n";
        if (scp) {
            std::cout << "  scp + sync -f (chacha20-poly1305): file " << scpBig.text() << " MB/s\n";
        }
    }
    for (const auto& where : places) {
        if (!options.filesCase) {
            break;
        }
        std::cout << "  " << options.files << " files on " << where.name << ", load " << where.load.text(2)
                  << ": tandrel " << where.tandrel.text(2) << " s";
        if (!where.scp.empty()) {
            // Both the median of each run's own ratio and the ratio of the medians: when a shared disk
            // stalls some runs, the two part, and both are worth seeing.
            std::cout << ", scp + sync -f " << where.scp.text(2) << " s, tandrel/scp " << where.ratio.text(2)
                      << ", of the medians " << fixed(where.tandrel.median() / where.scp.median(), 2)
                      << " (goal <= " << fixed(where.goal, 2) << ")";
        }
        std::cout << "\n    cpu per file: tandrel sender " << where.senderCpu.text(3) << " ms (goal <= 0.3), receiver "
                  << where.receiverCpu.text(3) << " ms (goal <= 0.4)";
        std::cout << "\n      of it in user space: sender " << where.senderUser.text(3) << " ms, receiver "
                  << where.receiverUser.text(3) << " ms";
        if (!where.clientCpu.empty()) {
            std::cout << "\n    cpu per file of scp: client " << where.clientCpu.text(3) << " ms";
        }
        if (!where.serverCpu.empty()) {
            std::cout << ", server " << where.serverCpu.text(3) << " ms";
        }
        if (!where.overhead.empty()) {
            std::cout << "\n    over the file's rate: " << where.overhead.text(2) << " ms per file (goal <= 1)";
        }
        std::cout << "\n    through the app's path: " << where.app.text(2) << " s, " << where.appOver.text(2)
                  << " ms per file over the stream's (goal <= 0.3)";
        if (!where.appRatio.empty()) {
            std::cout << ", app/scp " << where.appRatio.text(2) << ", of the medians "
                      << fixed(where.app.median() / where.scp.median(), 2) << " (goal <= 1.00)";
        }
        std::cout << "\n      cpu per file: sender " << where.appSenderCpu.text(3) << " ms, receiver "
                  << where.appReceiverCpu.text(3) << " ms";
        std::cout << "\n";
    }
    if (options.sessionCase) {
        std::cout << "  single-core chacha20-poly1305 " << aead.text()
                  << " MB/s (the mean of its rates before and after)\n"
                  << "  session: " << sessionRate.text() << " MB/s, " << sessionRatio.text(2)
                  << " of chacha20-poly1305 (goal >= 1.00)\n";
    }
    return ok ? 0 : 1;
}
