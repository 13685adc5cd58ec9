/*
 * Puts both ends of a transfer into one test process: a scripted receiving computer on loopback,
 * and the services of the controller under test, laid over a temporary home. The computer listens
 * on a thread of its own, while the test pumps the Qt main loop for the controller. The two sides
 * meet over the socket, so a test learns what the computer saw from its store, its atomics and the
 * list guarded by its mutex. Scanner window, camera, discovery, settings page and environment are
 * replaced by fakes that the test steers through public members of the home.
 */
#pragma once

// Core and test-support headers before Qt's: Qt's keyword macro `slots` would break them.
#include "core/device/FakeDiscoverySession.h"
#include "core/store/StoreTestSupport.h"
#include "crypto/Base64.h"
#include "desktop/computer/SendController.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "session/Listener.h"
#include "session/PairUri.h"
#include "session/PairingOffer.h"
#include "session/TcpListener.h"
#include "support/TemporaryHome.h"
#include "wire/AssetAbort.h"
#include "wire/AssetEnd.h"
#include "wire/AssetResult.h"
#include "wire/Bye.h"
#include "wire/Chunk.h"
#include "wire/Offer.h"
#include "wire/OfferReply.h"

#include "desktop/services/DesktopQrPlatform.h"
#include "desktop/services/QrScannerController.h"

#include "support/LineCapture.h"
#include "support/PumpUntil.h"
#include "support/QtApplication.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace tandrel::ios::testing {

// Runs what is queued on the main loop now, and what that queues, a bounded number of rounds.
inline void settle() {
    // The bound matters when a handler keeps posting events: twenty rounds of about 5 ms each end
    // the call even though the queue has not run dry.
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// A computer of the older computer mode on loopback: it offers one pairing link, and in each
// trusted session takes every offered asset as new, verifies each streamed one and stops at Bye.
class ScriptedComputer {
public:
    // `stateDirectory`, when given, holds the computer's identity across instances: a computer that
    // is started again with it is the same computer with a new pairing link.
    explicit ScriptedComputer(std::string name = "Masaüstü",
                              std::optional<std::filesystem::path> stateDirectory = std::nullopt)
        : name_(std::move(name)), store(store::openStore(stateDirectory.value_or(directory_.path()))) {
        // Port 0 lets the system pick a free port, so several computers can run side by side. The
        // number has to be read here, before the listener is moved away.
        auto tcp = session::TcpListener::bind("127.0.0.1", 0);
        port = tcp->boundPort();
        const std::vector<std::uint8_t> psk(session::PairUri::kKeySize, 0x5a);
        // Link and offer are built from the same port, key and name, so a client that follows the
        // link presents what the listener expects. The name is encoded because it may hold letters
        // outside ASCII or even a line feed.
        link = "tandrel://pair?v=1&h=127.0.0.1&p=" + std::to_string(port) +
               "&s=" + crypto::Base64::encode(psk, crypto::Base64::Variant::URL_SAFE_NO_PADDING) +
               "&n=" + session::PairUri::encode(name_);
        auto offer = std::make_shared<session::PairingOffer>(session::PairUri("127.0.0.1", port, psk, name_), [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        });
        // Of the callbacks, the one for a session runs the script. The other two drop what they
        // are given, so an error handed to the last one does not reach the test.
        listener_ = std::make_unique<session::Listener>(
            std::move(tcp), store, offer, session::SessionConfig(), [](const store::Peer&) {},
            [this](session::SecureSession& session, const store::Peer&, std::stop_token stop) { serve(session, stop); },
            [](std::exception_ptr) {});
        // Started last, when everything the thread uses is in place. An exception that left the
        // thread function would end the whole test process through std::terminate, hence the
        // catch.
        loop_ = std::jthread([this](std::stop_token stop) {
            try {
                listener_->run(stop);
            } catch (...) {
            }
        });
    }
    // The order matters. Closing the listener comes first, then assigning an empty jthread
    // requests stop and joins the old thread, and after that the store is closed, when the loop no
    // longer runs. The explicit join is also needed because mutex_ and received_ are declared
    // after loop_ and would be destroyed before it.
    ~ScriptedComputer() {
        listener_->close();
        loop_ = std::jthread();
        store->close();
    }

    // Returns a copy taken under the lock, since serve appends from another thread.
    std::vector<std::string> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

    std::int32_t port = 0;
    std::string link;
    // Blocks each session before it reads anything, until released.
    std::atomic<bool> holdSessions{false};
    // Raised before the hold begins, so a test that waits for 1 knows the session is open while
    // the computer has read nothing from it.
    std::atomic<int> sessions{0};

private:
    void serve(session::SecureSession& session, const std::stop_token& stop) {
        ++sessions;
        // The hold is bounded too: 2000 waits of 5 ms, about ten seconds, after which the session
        // goes on even if it was not released.
        for (int guard = 0; guard < 2000 && holdSessions.load() && !stop.stop_requested(); ++guard) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A message of any other type matches no branch and gets no reply; it just uses up one of
        // the 10,000 rounds.
        for (int guard = 0; guard < 10'000; ++guard) {
            const auto message = session.receive(stop);
            if (const auto* offer = dynamic_cast<const wire::Offer*>(message.get())) {
                std::vector<wire::Decision> decisions;
                for (const auto& asset : offer->batch()) {
                    decisions.emplace_back(asset.sourceKey(), wire::DecisionKind::NEW);
                }
                session.send(wire::OfferReply(std::move(decisions)), stop);
            } else if (const auto* end = dynamic_cast<const wire::AssetEnd*>(message.get())) {
                session.send(wire::AssetResult(end->sourceKey(), wire::AssetStatus::VERIFIED), stop);
                // Taken after the reply has gone out, so a slow send does not block a test that
                // calls received().
                std::lock_guard lock(mutex_);
                received_.push_back(end->sourceKey());
            } else if (const auto* abort = dynamic_cast<const wire::AssetAbort*>(message.get())) {
                session.send(wire::AssetResult(abort->sourceKey(), wire::AssetStatus::IO_ERROR), stop);
            } else if (dynamic_cast<const wire::Bye*>(message.get()) != nullptr) {
                return;
            }
        }
    }

    std::string name_;
    store::testing::TempDir directory_;

public:
    // Declared after directory_ because members are built in declaration order, and the
    // initializer reads that directory's path when no state directory is given.
    std::shared_ptr<store::Store> store;

private:
    std::unique_ptr<session::Listener> listener_;
    std::jthread loop_;
    std::mutex mutex_;
    std::vector<std::string> received_;
};

// The window as the scanner's presenter: shows at once and dismisses through the main loop.
class FakeScannerHost final : public QrScannerHost {
public:
    bool canPresent() override { return presentable; }
    void present(std::shared_ptr<QrScannerController> scanner) override {
        shown = scanner;
        scanner->viewDidLoad();
        scanner->viewDidAppear();
    }
    // The completion is posted, not called, so it runs after this call has returned. The scanner
    // stays in shown, where a test can still reach it.
    void dismiss(QrScannerController&, std::function<void()> completion) override {
        ++dismissals;
        if (completion) {
            postToMain(std::move(completion));
        }
    }
    std::int64_t observeDidBecomeActive(std::function<void()> onActive) override {
        // Ids start at 1 and are not reused after a removal.
        activeObservers[++lastObserver] = std::move(onActive);
        return lastObserver;
    }
    void removeObserver(std::int64_t observer) override { activeObservers.erase(observer); }

    bool presentable = true;
    std::shared_ptr<QrScannerController> shown;
    int dismissals = 0;
    std::map<std::int64_t, std::function<void()>> activeObservers;
    std::int64_t lastObserver = 0;
};

// A temporary home with a photo folder, and the controller's services over it.
class ComputerModeHome {
public:
    ComputerModeHome() {
        qtApplication();
        photosRoot = home.root() / "Resimler";
        std::filesystem::create_directories(photosRoot);
    }

    void addPhoto(const std::string& name, std::size_t size) {
        std::ofstream(photosRoot / name, std::ios::binary) << std::string(size, 'p');
    }

    // Each call builds a new library, discovery and scanner, but the closures capture this home.
    // The home must therefore outlive the controller, and changes to settingsOpen or environment
    // after the call still take effect.
    SendControllerServices services() {
        SendControllerServices made = desktopSendControllerServices();
        made.photoLibrary = std::make_shared<platform::FolderPhotoLibrary>(photosRoot);
        made.discovery = std::make_unique<device::MobileDiscoveryService>(
            dispatcher, [this](const std::optional<device::DeviceAdvertisement>& advertisement,
                               std::shared_ptr<device::DiscoveryEvents> events) {
                ++browseSessions;
                return std::make_shared<device::testing::FakeSession>(advertisement, std::move(events));
            });
        made.scanner =
            std::make_shared<QrScanner>(QrScannerPlatform{scannerHost, std::make_shared<NoQrCamera>(), nullptr, [] {}});
        made.openSettingsPage = [this](std::function<void(bool)> done) { done(settingsOpen); };
        made.deviceName = [] { return std::string("Telefonum"); };
        made.environment = [this](const std::string& name) -> std::optional<std::string> {
            const auto found = environment.find(name);
            return found == environment.end() ? std::nullopt : std::optional(found->second);
        };
        return made;
    }

    tandrel::testing::TemporaryHome home;
    std::filesystem::path photosRoot;
    device::testing::LocalDispatcher dispatcher;
    std::atomic<int> browseSessions{0};
    std::shared_ptr<FakeScannerHost> scannerHost = std::make_shared<FakeScannerHost>();
    bool settingsOpen = true;
    std::map<std::string, std::string> environment;
};

// GoogleTest builds a new fixture object for each test, so each one begins with an empty photo
// folder and no environment entries.
class ComputerModeTest : public ::testing::Test, public ComputerModeHome {};

} // namespace tandrel::ios::testing
