#pragma once

// Core headers before any of Qt's: Qt's keyword macro `slots` would break their templates.
#include "session/SecureSession.h"
#include "store/Store.h"
#include "ui/computer/TransferActions.h"
#include "ui/computer/TransferUiState.h"

#include "desktop/services/AppAsync.h"
#include "desktop/computer/SendControllerServices.h"

#include <QObject>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

// The computer mode from end to end: it starts the mode once, browses for computers, reads and
// counts the photo library, pairs with a computer from its pairing link and sends the library's
// photos and videos to the paired computer over the older asset stream. It is the only writer of
// the computer screens' TransferUiState, changed on the main thread as a copy of the current
// snapshot; `stateChanged` follows every change. Its one mutex, `operation`, serialises
// start-up's lookup of the paired computer, a pairing and a whole send.
//
// Every public operation returns at once; all but handleUrl launch their work. Main thread only.
namespace tandrel::ios {

class SendController final : public QObject, public ui::TransferActions {
    Q_OBJECT

public:
    static constexpr std::string_view kAutoSendVariable = "TANDREL_AUTOSEND";
    // The user default holding the static key (lowercase hex) of the computer this mode paired.
    static constexpr std::string_view kComputerKey = "tandrel.computer";

    explicit SendController(SendControllerServices services);
    // The app's controller lives as long as the process; this is for owners that end (tests):
    // it cancels every task, waits for them and closes the store.
    ~SendController() override;

    const ui::TransferUiState& state() const noexcept { return state_; }
    device::MobileDiscoveryService& discovery() noexcept { return *discovery_; }

    void start();
    void startDiscovery();
    void stopDiscovery();
    // Calls pair for a pairing link (exact prefix and case, white space around it dropped);
    // ignores any other URL.
    void handleUrl(const std::string& url);

    // The screens' actions.
    void openSettings() override;
    void finish() override;
    void pair(const std::string& uri) override;
    void cancelQrPairing() override;
    void confirmQrPairing() override;
    void refreshLibrary() override;
    void scanQr() override;
    void sendNew() override;
    void pause() override;
    void requestAccess() override;
    void selectPhotos(bool selected) override;
    void selectVideos(bool selected) override;

    // The stored last-transfer record; none when nothing valid is stored. Any thread.
    std::optional<ui::TransferRecord> readLastTransfer() const;

    // No task of the controller runs (tests wait for this).
    bool idle() const noexcept { return scope_.liveJobs() == 0; }

Q_SIGNALS:
    void stateChanged();

private:
    struct ProgressRun;

    void update(const std::function<void(ui::TransferUiState&)>& change);
    // Launches `work` as a task of its own that runs it at once on the main loop.
    Job launchNow(std::function<void()> work);
    // Opens the store on first use; from any thread, at most once at a time.
    store::Store& store();
    ui::PhotoAccess photoAccess() const;
    void showError(std::string_view stage, const std::exception& failure);

    QCoro::Task<> runStart(std::stop_token stop);
    QCoro::Task<> runDiscovery(std::stop_token stop);
    void loadLibrary(bool mayAsk);
    QCoro::Task<> runLibrary(std::stop_token stop, bool mayAsk);

    void checkScanned(const std::string& text);
    QCoro::Task<> runPair(std::stop_token stop, std::string uri);

    void autoSend();
    void launchTransfer(bool automatic);
    void startSend(bool automatic);
    QCoro::Task<> runSend(std::stop_token stop, bool photos, bool videos);
    QCoro::Task<> sendUnderLock(std::stop_token stop, bool photos, bool videos,
                                std::chrono::steady_clock::time_point startMark);
    void applyProgress(const transfer::SendProgress& progress, ProgressRun& run);
    QCoro::Task<> closeForPause(std::shared_ptr<session::SecureSession> session);
    void markPaused();
    void saveLastTransfer(const ui::TransferRecord& record);
    std::optional<std::vector<std::uint8_t>> rememberedComputer() const;
    void rememberComputer(const std::vector<std::uint8_t>& key) const;
    // On the pool: the trusted computer named by `target`, else none.
    std::optional<store::Peer> targetPeer(std::optional<std::vector<std::uint8_t>> target);

    SendControllerServices services_;
    std::unique_ptr<device::MobileDiscoveryService> discovery_;
    Job discoveryJob_;
    ui::TransferUiState state_;
    AsyncMutex operation_;
    Job transferJob_;
    Job libraryJob_;
    std::shared_ptr<session::SecureSession> activeSession_;
    bool pauseRequested_ = false;
    bool autoStarted_ = false;
    bool started_ = false;
    std::optional<std::string> scannedPairing_;
    // The computer that sends go to: the one paired last through this mode, remembered in the
    // mode's own settings (kComputerKey). The store's latest peer is no guide: it may be a device
    // paired in the general mode, and re-pairing a trusted computer keeps its old pairing time.
    std::optional<std::vector<std::uint8_t>> target_;
    std::mutex storeMutex_;
    std::shared_ptr<store::Store> store_;
    // Last: its tasks use everything above, so it ends first.
    AppScope scope_;
};

} // namespace tandrel::ios
