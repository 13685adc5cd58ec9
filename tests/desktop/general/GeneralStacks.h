#pragma once

// Core and test-support headers before Qt's: Qt's keyword macro `slots` would break them.
#include "core/transfer/coordinator/CoordinatorSupport.h"
#include "crypto/Blake2b.h"
#include "device/DiscoveryService.h"
#include "platform/files/PathFileAccess.h"
#include "runtime/CancelledError.h"
#include "runtime/ManualClock.h"
#include "runtime/StateFlow.h"
#include "support/TempDir.h"
#include "support/TemporaryHome.h"
#include "transfer/files/IosFileContentAccess.h"
#include "transfer/model/InlineContentAccess.h"

#include "desktop/general/IosTransferController.h"
#include "desktop/general/RoutingContentReader.h"

#include "desktop/computer/ComputerModeFixture.h"
#include "support/QtApplication.h"
#include "desktop/services/ShareDraftFixture.h"

#include <QSettings>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace tandrel::ios::testing {

// Discovery as the test says it is: what this device publishes, and the devices it sees.
class FakeDiscovery final : public device::DiscoveryService {
public:
    device::DiscoveryStateView state() override { return device::DiscoveryStateView(flow_); }
    std::optional<device::DiscoveredDevice> resolve(const std::string& serviceId, std::stop_token) override {
        const device::DiscoveryState current = flow_.value();
        for (const auto& device : current.devices()) {
            if (device.serviceId() == serviceId) {
                return device;
            }
        }
        return std::nullopt;
    }
    void start(const device::DeviceAdvertisement& advertisement) override {
        std::lock_guard lock(mutex_);
        ++starts;
        if (failStarts.load()) {
            // As the DNS-SD layer does without a daemon: nothing runs, the state says why.
            published_.reset();
            flow_.set(device::DiscoveryState(device::DiscoveryStatus::FAILED, {}, "daemon not running"));
            return;
        }
        published_ = advertisement;
        flow_.set(device::DiscoveryState(device::DiscoveryStatus::SEARCHING, network_));
    }
    void stop() override {
        std::lock_guard lock(mutex_);
        if (failStop.exchange(false)) {
            throw runtime::StateError("discovery could not stop");
        }
        published_.reset();
        ++stops;
        flow_.set(device::DiscoveryState(device::DiscoveryStatus::STOPPED));
    }
    void update(const device::DeviceAdvertisement& advertisement) override {
        std::lock_guard lock(mutex_);
        if (!published_) {
            throw runtime::StateError("discovery is not running for this identity");
        }
        published_ = advertisement;
        ++updates;
    }

    std::optional<device::DeviceAdvertisement> published() {
        std::lock_guard lock(mutex_);
        return published_;
    }
    // The device is on the network from now on: a running discovery lists it at once, a later
    // start finds it again.
    void sees(device::DiscoveredDevice device) {
        std::lock_guard lock(mutex_);
        std::erase_if(network_, [&](const device::DiscoveredDevice& d) { return d.serviceId() == device.serviceId(); });
        network_.push_back(device);
        if (published_) {
            flow_.set(device::DiscoveryState(device::DiscoveryStatus::SEARCHING, network_));
        }
    }
    void set(device::DiscoveryState state) { flow_.set(std::move(state)); }

    // The next stop fails.
    std::atomic<bool> failStop{false};
    // Every start fails, as without a DNS-SD daemon.
    std::atomic<bool> failStarts{false};
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<int> updates{0};

private:
    std::mutex mutex_;
    std::optional<device::DeviceAdvertisement> published_;
    std::vector<device::DiscoveredDevice> network_;
    runtime::StateFlow<device::DiscoveryState> flow_{device::DiscoveryState(device::DiscoveryStatus::STOPPED)};
};

// The general mode's own content reader, whose openings from a given one on wait until the test
// lets them go: a send can be held with some of its entries done.
inline std::shared_ptr<transfer::test::GatedContent> heldReader() {
    return std::make_shared<transfer::test::GatedContent>(std::make_shared<RoutingContentReader>(
        std::make_shared<transfer::InlineContentAccess>(),
        std::make_shared<transfer::IosFileContentAccess>(std::make_shared<platform::PathFileAccess>())));
}

// The photo library as the test says: saves succeed and are recorded, or fail as set; a file
// saved before is already there.
class FakeGallery final : public IosGalleryAccess {
public:
    QCoro::Task<void> save(QUrl url, bool video, std::stop_token) override {
        if (auto failure = std::exchange(next, nullptr)) {
            std::rethrow_exception(failure);
        }
        if (std::find(saved.begin(), saved.end(), std::make_pair(url, video)) != saved.end()) {
            throw GalleryAlreadySaved();
        }
        saved.emplace_back(url, video);
        co_return;
    }

    std::exception_ptr next;
    std::vector<std::pair<QUrl, bool>> saved;
};

// Background time as the test grants it: a lease that may continue, recording what it is told.
class FakeLeases final : public IosBackgroundExecution {
public:
    class Lease final : public IosBackgroundLease {
    public:
        bool canContinue() const override { return true; }
        void progress(const transfer::TransferJob&) override { ++progressed; }
        void finish(bool success) override { finished = success; }

        int progressed = 0;
        std::optional<bool> finished;
    };

    std::shared_ptr<IosBackgroundLease> begin(const transfer::TransferJob& job, BackgroundExpiry expired) override {
        if (!grant) {
            return nullptr;
        }
        begun.push_back(job.id());
        expire = std::move(expired);
        lease = std::make_shared<Lease>();
        return lease;
    }

    bool grant = false;
    std::vector<std::string> begun;
    std::shared_ptr<Lease> lease;
    BackgroundExpiry expire;
};

// A TCP relay on loopback to a local port, whose connections the test can cut at once.
class TcpRelay {
public:
    explicit TcpRelay(std::int32_t target) : target_(target) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listener_, 8);
        socklen_t length = sizeof(address);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        accepting_ = std::thread([this] { accept(); });
    }
    ~TcpRelay() {
        ::shutdown(listener_, SHUT_RDWR);
        cut();
        accepting_.join();
        ::close(listener_);
        for (auto& pump : pumps_) {
            pump.join();
        }
        for (const int socket : sockets_) {
            ::close(socket);
        }
    }

    // Ends every connection made so far; later ones are relayed again.
    void cut() {
        std::lock_guard lock(mutex_);
        for (const int socket : sockets_) {
            ::shutdown(socket, SHUT_RDWR);
        }
    }

    std::int32_t port = 0;
    // While set, a new connection is closed at once, as by a peer that is gone.
    std::atomic<bool> refusing{false};

private:
    static sockaddr_in loopback(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    void accept() {
        for (int guard = 0; guard < 1000; ++guard) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                return;
            }
            if (refusing) {
                ::close(client);
                continue;
            }
            const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address = loopback(static_cast<std::uint16_t>(target_));
            ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof(address));
            std::lock_guard lock(mutex_);
            sockets_.push_back(client);
            sockets_.push_back(upstream);
            pumps_.emplace_back([client, upstream] { copy(client, upstream); });
            pumps_.emplace_back([client, upstream] { copy(upstream, client); });
        }
    }

    static void copy(int from, int to) {
        std::array<char, 65'536> buffer{};
        for (;;) {
            const ssize_t got = ::read(from, buffer.data(), buffer.size());
            if (got <= 0 || ::send(to, buffer.data(), static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) {
                ::shutdown(to, SHUT_RDWR);
                ::shutdown(from, SHUT_RDWR);
                return;
            }
        }
    }

    std::int32_t target_;
    int listener_ = -1;
    std::mutex mutex_;
    std::vector<int> sockets_;
    std::vector<std::thread> pumps_;
    std::thread accepting_;
};

// The connect link of the device that publishes `published`, through `relay`.
inline std::string linkThrough(const TcpRelay& relay, const device::DeviceAdvertisement& published) {
    return device::ConnectionTarget::Direct(device::DeviceEndpoint("127.0.0.1", relay.port), published.name(),
                                            published.identityHint())
        .qr();
}

// One device's general mode as the app builds it: its own state directory, store, receive folder
// and settings file, a listener on loopback, discovery as the test says, content that can be held
// midway and a manual clock for the stack's time-outs.
class GeneralStack {
public:
    explicit GeneralStack(std::string deviceName,
                          const std::function<void(IosTransferControllerOptions&)>& adjust = nullptr)
        : name(std::move(deviceName)) {
        qtApplication();
        IosTransferControllerOptions options;
        options.stateDirectory = (root.path() / "state").string();
        options.destination = receiveFolder().string();
        options.discovery = discovery;
        options.bindHost = "127.0.0.1";
        options.address = [] { return std::optional<std::string>("127.0.0.1"); };
        options.defaults = defaults;
        options.name = name;
        options.reader = reader;
        options.clock = clock;
        options.openUrl = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        options.copyText = [this](const std::string& text) { copied.push_back(text); };
        if (adjust) {
            adjust(options);
        }
        controller = std::make_unique<IosTransferController>(std::move(options));
    }
    ~GeneralStack() { controller.reset(); }

    ui::GeneralTransferState state() const { return controller->state().value(); }
    std::filesystem::path receiveFolder() const { return root.path() / "Alınanlar"; }

    template <class Predicate> bool waitFor(Predicate done) {
        return pumpUntil([&] { return done(state()); });
    }
    bool started() {
        controller->start();
        return waitFor([](const ui::GeneralTransferState& s) { return s.ready; });
    }
    std::int32_t port() { return discovery->published().value().port(); }

    // The job with this id in the screen's list, if any.
    std::optional<transfer::TransferJob> job(const std::string& id) const {
        for (const auto& card : state().jobs) {
            if (card.job.id() == id) {
                return card.job;
            }
        }
        return std::nullopt;
    }
    std::optional<transfer::TransferJob> onlyJob() const {
        const auto jobs = state().jobs;
        return jobs.size() == 1 ? std::optional<transfer::TransferJob>(jobs.front().job) : std::nullopt;
    }

    tandrel::testing::TempDir root{"tandrel-general"};
    const std::string name;
    std::shared_ptr<FakeDiscovery> discovery = std::make_shared<FakeDiscovery>();
    std::shared_ptr<QSettings> defaults = std::make_shared<QSettings>(
        QString::fromStdString((root.path() / "defaults.ini").string()), QSettings::IniFormat);
    std::shared_ptr<transfer::test::GatedContent> reader = heldReader();
    std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>(1'000'000);
    std::vector<QUrl> opened;
    std::vector<std::string> copied;
    std::unique_ptr<IosTransferController> controller;
};

// Files written for a send, under a folder of the test's.
inline std::filesystem::path writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

inline std::vector<std::uint8_t> digestOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return crypto::Blake2b::hash256(bytes);
}

// Every regular file below `root`, by its path relative to it, with its digest.
inline std::map<std::string, std::vector<std::uint8_t>> digestsBelow(const std::filesystem::path& root) {
    std::map<std::string, std::vector<std::uint8_t>> digests;
    if (!std::filesystem::exists(root)) {
        return digests;
    }
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        if (item.is_regular_file()) {
            digests[std::filesystem::relative(item.path(), root).string()] = digestOf(item.path());
        }
    }
    return digests;
}

inline bool hasState(const std::optional<transfer::TransferJob>& job, transfer::TransferJobState state) {
    return job && job->state() == state;
}

// Two devices that have never met: the sender picks content and the receiver by its address, both
// users compare the short code, the receiver accepts.
class GeneralPair : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(sender.started());
        ASSERT_TRUE(receiver.started());
        const auto source = outbox.path();
        writeFile(source / "Tatil" / "deniz.txt", "dalga dalga");
        writeFile(source / "Tatil" / "Alt" / "kum.bin", std::string(70'000, 'k'));
        writeFile(source / "not.txt", "bir not");
        writeFile(source / "liste.csv", "a;b;c\n1;2;3\n");
    }

    // The sender's selection: a folder, two files and a text.
    void select() {
        const auto source = outbox.path();
        sender.controller->addUrls({QUrl::fromLocalFile(QString::fromStdString((source / "Tatil").string()))},
                                   transfer::TransferContentKind::FOLDER);
        ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1 && !s.selectionBusy; }));
        sender.controller->addUrls({QUrl::fromLocalFile(QString::fromStdString((source / "not.txt").string())),
                                    QUrl::fromLocalFile(QString::fromStdString((source / "liste.csv").string()))},
                                   transfer::TransferContentKind::FILE);
        ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 2 && !s.selectionBusy; }));
        sender.controller->addText("Merhaba dünya", false);
        ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 3; }));
    }

    // Sends to the receiver found by `where` (a typed address or its connect link), with the
    // receiver's discovery seeing the sender, and answers both identity prompts with yes.
    void sendAndPair(const std::string& where) {
        const auto published = sender.discovery->published().value();
        receiver.discovery->sees(device::DiscoveredDevice("mdns:" + published.identityHint(), published,
                                                          {device::DeviceEndpoint("127.0.0.1", published.port())}));
        sender.controller->connect("  " + where + "\n");
        ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selectedDevice && s.canSend(); }));
        sender.controller->send();
        ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.identity.has_value(); }));
        ASSERT_TRUE(receiver.waitFor([](const auto& s) { return s.identity.has_value(); }));
        EXPECT_EQ(sender.state().identity->code, receiver.state().identity->code);
        EXPECT_EQ(receiver.state().identity->name, "Gönderen");
        sender.controller->confirmIdentity(sender.state().identity->id, true);
        receiver.controller->confirmIdentity(receiver.state().identity->id, true);
        ASSERT_TRUE(receiver.waitFor([](const auto& s) { return s.incoming.has_value(); }));
    }

    // Sends the selection to the receiver by its connect link, pairing first when the two have not
    // met, and waits for the receiver's consent prompt.
    void sendToReceiver() {
        if (sender.state().peers.empty()) {
            sendAndPair(receiver.state().connectionAddress.value());
        } else {
            sender.controller->connect(receiver.state().connectionAddress.value());
            EXPECT_TRUE(sender.waitFor([](const auto& s) { return s.canSend(); }));
            sender.controller->send();
            EXPECT_TRUE(receiver.waitFor([](const auto& s) { return s.incoming.has_value(); }));
        }
    }

    // Pairs with the receiver by its connect link through `relay`: a text goes first, is accepted and
    // completes.
    void pairThrough(const TcpRelay& relay) {
        const std::string viaRelay = linkThrough(relay, receiver.discovery->published().value());
        sender.controller->addText("ısınma", false);
        ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1; }));
        sendAndPair(viaRelay);
        receiver.controller->accept(receiver.state().incoming->jobId);
        ASSERT_TRUE(sender.waitFor([](const auto& s) {
            return !s.jobs.empty() && s.jobs.front().job.state() == transfer::TransferJobState::COMPLETED;
        }));
    }

    // Selects not.txt and liste.csv from the outbox as one item: whether the selection shows it.
    bool selectTwoFiles() {
        const auto source = outbox.path();
        sender.controller->addUrls({QUrl::fromLocalFile(QString::fromStdString((source / "not.txt").string())),
                                    QUrl::fromLocalFile(QString::fromStdString((source / "liste.csv").string()))},
                                   transfer::TransferContentKind::FILE);
        return sender.waitFor([](const auto& s) { return s.selections.size() == 1 && !s.selectionBusy; });
    }

    // Holds the sender's reading from its second opening from now on and accepts the receive
    // `receiveId`: whether the send is held.
    bool acceptHeld(const std::string& receiveId) {
        sender.reader->holdFrom(sender.reader->openings() + 2);
        receiver.controller->accept(receiveId);
        return pumpUntil([&] { return sender.reader->holding(); });
    }

    // Selects two files, sends them to the device the sender chose last, holds the send after its
    // first entry and accepts it on the receiver: `receiveId` is the receive's job id.
    void heldSendToTheChosenDevice(std::string& receiveId) {
        ASSERT_TRUE(selectTwoFiles());
        sender.controller->send();
        ASSERT_TRUE(receiver.waitFor([](const auto& s) { return s.incoming.has_value(); }));
        receiveId = receiver.state().incoming->jobId;
        ASSERT_TRUE(acceptHeld(receiveId));
    }

    // Sends these files from the outbox as one transfer, has it accepted and waits until it has
    // completed on both sides: returns the receive's job id.
    std::string receiveFiles(const std::vector<std::string>& names) {
        std::vector<QUrl> urls;
        for (const auto& name : names) {
            urls.push_back(QUrl::fromLocalFile(QString::fromStdString((outbox.path() / name).string())));
        }
        sender.controller->addUrls(urls, transfer::TransferContentKind::FILE);
        EXPECT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1 && !s.selectionBusy; }));
        return receiveSelection();
    }

    // Sends the selection, has it accepted and waits until both sides have completed it.
    std::string receiveSelection() {
        sendToReceiver();
        const std::string receiveId = receiver.state().incoming.value().jobId;
        receiver.controller->accept(receiveId);
        const std::string sendId = receiveId.substr(receiveId.rfind(':') + 1);
        EXPECT_TRUE(pumpUntil([&] {
            return hasState(sender.job(sendId), transfer::TransferJobState::COMPLETED) &&
                   hasState(receiver.job(receiveId), transfer::TransferJobState::COMPLETED);
        }));
        return receiveId;
    }

    // The id of the entry at this path in a job of the receiver.
    std::string entryId(const std::string& jobId, const std::string& path) {
        for (const auto& entry : receiver.job(jobId).value().manifest().entries()) {
            if (entry.relativePath() == path) {
                return entry.id();
            }
        }
        ADD_FAILURE() << "no entry " << path;
        return {};
    }

    // Selects two files, sends them to the known receiver, holds the send after its first entry
    // and accepts it on the receiver: returns the send's and the receive's job ids.
    std::pair<std::string, std::string> heldSend() {
        EXPECT_TRUE(selectTwoFiles());
        sendToReceiver();
        const std::string receiveId = receiver.state().incoming.value().jobId;
        const std::string sendId = receiveId.substr(receiveId.rfind(':') + 1);
        EXPECT_TRUE(acceptHeld(receiveId));
        return {sendId, receiveId};
    }

    // Also the temporary home of the test.
    ShareDraftFixture drafts;
    tandrel::testing::TempDir outbox{"tandrel-outbox"};
    std::shared_ptr<FakeLeases> leases = std::make_shared<FakeLeases>();
    GeneralStack sender{"Gönderen", [this](IosTransferControllerOptions& options) {
                            options.shareDrafts = std::make_shared<IosShareDrafts>(drafts.root.string());
                            options.backgroundExecution = leases;
                        }};
    std::shared_ptr<FakeGallery> gallery = std::make_shared<FakeGallery>();
    GeneralStack receiver{"Alıcı", [this](IosTransferControllerOptions& options) { options.gallery = gallery; }};
};

} // namespace tandrel::ios::testing
