#pragma once

// Core headers before any of Qt's: Qt's keyword macro `slots` would break their templates.
#include "device/DeviceAdvertisement.h"
#include "device/DeviceIdentity.h"
#include "device/DiscoveryService.h"
#include "runtime/Clock.h"
#include "runtime/StateFlow.h"
#include "runtime/Subscription.h"
#include "session/Listener.h"
#include "session/SessionConfig.h"
#include "session/TrustedConnection.h"
#include "store/Store.h"
#include "transfer/coordinator/BackgroundTransferSnapshot.h"
#include "transfer/coordinator/DefaultTransferCoordinator.h"
#include "transfer/files/FileAccessPlatform.h"
#include "transfer/files/IosFileContentAccess.h"
#include "transfer/model/ContentReader.h"
#include "transfer/model/InlineContentAccess.h"
#include "transfer/model/TransferContentKind.h"
#include "transfer/model/TransferJob.h"
#include "ui/general/GeneralTransferActions.h"
#include "ui/general/GeneralTransferState.h"

#include "desktop/services/AppAsync.h"
#include "desktop/computer/ComputerMode.h"
#include "desktop/services/IosBackgroundExecution.h"
#include "desktop/services/IosContentPicker.h"
#include "desktop/services/IosGalleryAccess.h"
#include "desktop/services/IosMediaCopies.h"
#include "desktop/services/IosShareDrafts.h"
#include "desktop/services/QrScanner.h"
#include "desktop/general/ReceivedItems.h"
#include "desktop/general/StoredJobLabels.h"

#include <QSettings>
#include <QUrl>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::ios {

// What the general mode's controller is built from. Every field has the app's default; tests set
// their own. An empty field means the default named beside it.
struct IosTransferControllerOptions {
    // The database and the media copies; empty: iosStateDirectory().
    std::string stateDirectory;
    // Where received transfers go; empty: iosReceiveDirectory().
    std::string destination;
    // Publishing and browsing; none: DNS-SD over Avahi.
    std::shared_ptr<device::DiscoveryService> discovery;
    // The listener's host: every address.
    std::string bindHost = "::";
    // This device's local address for the connect link; none: iosNetworkAddress.
    std::function<std::optional<std::string>()> address;
    // The user defaults; unset: the standard ones; a null store: every setting takes its default
    // and nothing is written.
    std::optional<std::shared_ptr<QSettings>> defaults;
    // The display name when none is stored; none: systemDeviceName(), the machine's pretty host name,
    // else its host name.
    std::optional<std::string> name;
    // Saving received media; none: the pictures and videos folders.
    std::shared_ptr<IosGalleryAccess> gallery;
    // The coordinators' content reader; none: inline content and picked files by their tokens.
    std::shared_ptr<transfer::ContentReader> reader;
    // Background time for one transfer; none: never granted.
    std::shared_ptr<IosBackgroundExecution> backgroundExecution;
    // The share extension's drafts; none: no drafts are offered.
    std::shared_ptr<IosShareDrafts> shareDrafts;
    // The QR scanner of scanQr; none: the scanner cannot be shown.
    std::shared_ptr<QrScanner> scanner;
    // The computer mode the app hands over to; none: only the mode flag changes.
    std::shared_ptr<ComputerMode> computerMode;
    // Every time-out of the stack (consent, the background resume wait); none: the system clock.
    std::shared_ptr<runtime::Clock> clock;
    // Picked files and folders; none: plain paths.
    std::shared_ptr<transfer::FileAccessPlatform> files;
    // Opens the app's settings page; `done` gets whether it opened. None: the settings file's folder.
    std::function<void(std::function<void(bool opened)> done)> openSettingsPage;
    // Hands a link to the desktop; true when it was opened. None: QDesktopServices.
    std::function<bool(const QUrl& url)> openUrl;
    // Puts text on the clipboard; none: the application's clipboard.
    std::function<void(const std::string& text)> copyText;
    session::SessionConfig sessionConfig;
};

// The general (device-to-device) mode from end to end. It builds, refreshes and tears down the
// transfer stack (store, connections, coordinator, listener, advertisement, discovery), runs
// every action of the general screen, folds what the stack reports into one GeneralTransferState,
// follows the app's activation, backgrounding and protected data, keeps at most one transfer
// going in the background, and hands the app over to the computer mode and back.
//
// Fields live on the main thread; actions run as tasks of one scope that report their failure as
// one marker line and one Turkish sentence. Three async mutexes order the work: `submitting`
// before `lifecycle`, `lifecycle` not reentrant, `galleryWrites` only tried. Blocking core calls
// run on the pool; the core's flows come over with one queued hop. Main thread only.
class IosTransferController final : public ui::GeneralTransferActions, public IosPickerTarget {
public:
    // The ties of a job to a background lease.
    struct BackgroundWork {
        std::string id;
        std::shared_ptr<IosBackgroundLease> lease;
    };

    explicit IosTransferController(IosTransferControllerOptions options = IosTransferControllerOptions());
    // The app's controller lives as long as the process; this is for owners that end (tests):
    // it ends every task and releases the stack.
    ~IosTransferController() override;
    IosTransferController(const IosTransferController&) = delete;
    IosTransferController& operator=(const IosTransferController&) = delete;

    const runtime::StateFlow<ui::GeneralTransferState>& state() const noexcept { return state_; }
    const runtime::StateFlow<bool>& legacy() const noexcept { return legacy_; }
    const runtime::StateFlow<std::optional<std::string>>& qr() const noexcept { return qr_; }
    transfer::IosFileContentAccess& contentAccess() noexcept { return *contentAccess_; }

    void setOnChooseContent(std::function<void(ui::ContentChoice)> callback) { onChooseContent_ = std::move(callback); }
    void setOnOpenDestination(std::function<void()> callback) { onOpenDestination_ = std::move(callback); }
    void setOnOpenFile(std::function<void(const QUrl&)> callback) { onOpenFile_ = std::move(callback); }

    // Builds the stack, or refreshes a running one.
    Job start();
    void activate();
    Job background();
    Job protectedDataUnavailable();
    Job protectedDataAvailable(bool active);
    void handleUrl(const std::string& url);
    // The check a pairing link meets before the app goes over to the computer mode, made now: true,
    // with the refusal shown as connect shows it, while something is being prepared, asked or moved.
    bool refusePairingWhileBusy();
    void leaveLegacy();
    void dismissQr();

    // A display name: not blank, at most 100 UTF-16 units and 250 UTF-8 bytes, no control character.
    static bool validName(std::string_view name);

    // The general screen's actions.
    void dismissError() override;
    void dismissNotice() override;
    void confirmIdentity(const std::string& id, bool accepted) override;
    void reject(const std::string& jobId) override;
    void accept(const std::string& jobId) override;
    void addText(const std::string& text, bool link) override;
    void connect(const std::string& value) override;
    void dismissPreview() override;
    void copyPreview() override;
    void openPreviewLink() override;
    void receiving(bool enabled) override;
    void selectDevice(const std::string& serviceId) override;
    void refresh() override;
    void scanQr() override;
    void showQr(bool legacy) override;
    void chooseContent(ui::ContentChoice choice) override;
    void continueAvailable() override;
    void clearSelection() override;
    void removeSelection(const std::string& transferId) override;
    void send() override;
    void saveName(const std::string& name) override;
    void chooseDestination() override;
    void openDestination() override;
    void forget(const device::DeviceIdentity& identity) override;
    SaveMediaToGallery saveMediaToGallery() const override { return saveMediaToGallery_; }
    void resume(const std::string& jobId) override;
    void pause(const std::string& jobId) override;
    void cancel(const std::string& jobId) override;
    void openItem(const std::string& jobId, const std::string& entryId) override;

    // What the pickers hand over.
    void showError(const std::string& text) override;
    void addUrls(std::vector<QUrl> urls, transfer::TransferContentKind kind) override;
    void addMedia(std::vector<QUrl> picked) override;

private:
    using Change = std::function<void(ui::GeneralTransferState&)>;
    using Coordinator = transfer::DefaultTransferCoordinator;
    struct Generation;

    // Construction and the runner.
    void update(const Change& change);
    Job perform(JobBody block);
    QCoro::Task<> runAction(std::stop_token stop, JobBody block);
    void report(const std::exception& failure);
    Job launchNow(std::function<void()> work);
    // A task that does `work` at once: the body of an action that never suspends.
    static QCoro::Task<> runSync(std::function<void()> work);
    std::string deviceName(const device::DeviceIdentity& identity, store::Store& store) const;
    std::string destinationLabel() const;
    // Queues `work` on the main loop unless the controller is gone by then. Any thread.
    void post(std::function<void()> work) const;

    // Starting and refreshing.
    // `stale`: the error shown when the start was asked for, which a fresh start clears.
    QCoro::Task<> runStart(std::stop_token stop, std::optional<std::string> stale);
    // Starts or refreshes the stack and waits until that has ended, however it ended.
    QCoro::Task<> startAndWait();
    QCoro::Task<> refreshRunning(std::stop_token stop, bool wasBackgrounded);
    QCoro::Task<> freshStart(std::stop_token stop, std::optional<std::string> stale);
    QCoro::Task<> buildStack(std::stop_token stop, std::unique_ptr<session::TcpListener>& tcp);
    std::unique_ptr<session::TcpListener> bindListener();
    std::shared_ptr<session::Listener> makeListener(std::unique_ptr<session::TcpListener> tcp,
                                                    const std::shared_ptr<store::Store>& store,
                                                    const std::shared_ptr<Coordinator>& coordinator);
    QCoro::Task<> runAcceptLoop(std::stop_token stop, std::shared_ptr<session::Listener> listener);
    QCoro::Task<> stopAfterLoop(std::stop_token stop, std::shared_ptr<session::Listener> listener);
    QCoro::Task<> resumeSnapshot(std::stop_token stop, std::shared_ptr<Coordinator> coordinator);
    std::optional<std::string> connectLink(std::int32_t port, const std::string& hint) const;
    void refreshAddress();
    // How far a failed incoming connection got, as its own listener thread saw it.
    struct ConnectionTrace {
        // It reached a session or the short-code prompt: a stranger's junk never does.
        bool reached = false;
        // The receive job it was about, once its request named one.
        std::optional<std::string> jobId;
    };
    void listenerFailed(std::exception_ptr failure, const ConnectionTrace& trace);
    // Clears the connection banner once the job it was about shows its own ending.
    void clearSettledConnectionError(const std::vector<transfer::TransferJob>& jobs);
    // Clears the banner of a refused resume once the job it was about is no longer paused.
    void clearSettledResumeRefusal(const std::vector<transfer::TransferJob>& jobs);

    // The projection of discovery and the coordinator.
    void follow(std::shared_ptr<Coordinator> coordinator);
    void jobsChanged(const std::shared_ptr<Generation>& generation);
    QCoro::Task<> runJobRefreshes(std::stop_token stop, std::shared_ptr<Generation> generation);
    void showIdentity(const std::shared_ptr<transfer::IdentityConfirmation>& confirmation);
    void showIncoming(const std::shared_ptr<transfer::IncomingTransfer>& incoming);
    void showUnavailable(const Coordinator::UnavailableMap& unavailable);
    void discoveryChanged(const device::DiscoveryState& discovery);
    // Devices that reappeared (their identity hints), or none for a network that came back.
    static QCoro::Task<> runPeersReachable(std::stop_token stop, std::shared_ptr<Coordinator> coordinator,
                                           std::vector<std::optional<std::string>> signs);
    // A paired device's announcement under another name than the stored one: its name and the
    // endpoints it announces.
    struct Announcement {
        device::DeviceIdentity identity;
        std::string name;
        device::EndpointList endpoints;
    };
    using PeerNames = std::vector<Announcement>;
    void renamePeers(const device::DiscoveryState& discovery);
    QCoro::Task<> runRenamePeers(std::stop_token stop, PeerNames renamed, std::shared_ptr<store::Store> store,
                                 std::shared_ptr<Coordinator> coordinator);
    void setCoordinator(std::shared_ptr<Coordinator> coordinator);

    // Jobs, peers, history and share drafts.
    QCoro::Task<> refreshDetails(std::stop_token stop, std::shared_ptr<Coordinator> coordinator);
    QCoro::Task<> publishDetails(std::stop_token stop, std::shared_ptr<store::Store> store,
                                 std::vector<transfer::TransferJob> jobs);
    QCoro::Task<> loadSharedDrafts(std::stop_token stop);
    std::vector<transfer::TransferJob> currentJobs() const;

    // The gallery.
    void saveToGallery(const std::string& jobId, const std::string& entryId);
    QCoro::Task<> runGallerySave(std::stop_token stop, std::string jobId, std::string entryId);
    QCoro::Task<> endGallerySave(std::stop_token stop, Job save, std::shared_ptr<AsyncMutex::Guard> claim);

    // Teardown, activation and background.
    QCoro::Task<> stopUnlocked(std::stop_token stop);
    QCoro::Task<> checkpointAndStop(std::stop_token stop);
    QCoro::Task<> runBackground(std::stop_token stop);
    QCoro::Task<> runProtectedDataUnavailable(std::stop_token stop);
    QCoro::Task<> runProtectedDataAvailable(std::stop_token stop, bool active);
    void refreshBackgroundWork(const std::shared_ptr<Coordinator>& coordinator,
                               const std::vector<transfer::TransferJob>& jobs);
    void finishBackgroundWork(bool success);
    void backgroundExpired(const std::string& id, bool user);
    QCoro::Task<> runBackgroundExpired(std::stop_token stop, std::string id, bool user);
    QCoro::Task<> stopAfterLease(std::stop_token stop, std::shared_ptr<Coordinator> coordinator);

    // The computer mode, the name and trusted devices.
    bool idle() const;
    void requireIdle() const;
    QCoro::Task<> enterLegacy(std::stop_token stop, std::optional<std::string> link);
    QCoro::Task<> runLeaveLegacy(std::stop_token stop);
    QCoro::Task<> runSaveName(std::stop_token stop, std::string name);
    QCoro::Task<> runForget(std::stop_token stop, device::DeviceIdentity identity);

    // Selection.
    QCoro::Task<> runAddUrls(std::stop_token stop, std::vector<QUrl> urls, transfer::TransferContentKind kind);
    QCoro::Task<> runAddMedia(std::stop_token stop, std::vector<QUrl> picked);
    // `picked` without the sources that a current selection holds or a pick still in preparation
    // reserved, and without repeats, in order; they stay reserved under `reservation` until
    // settled. Settling frees them; those in `kept` then belong to the selection made, if any.
    std::vector<QUrl> reserveSources(const std::vector<QUrl>& picked, std::uint64_t& reservation);
    void settleSources(std::uint64_t reservation, const std::optional<std::string>& selectionId,
                       const std::vector<QUrl>& kept);
    QCoro::Task<> runRemoveSelection(std::stop_token stop, std::string id);
    QCoro::Task<> runClearSelection(std::stop_token stop);
    void appendUnavailable(const std::vector<transfer::UnavailableContent>& items);
    // Adds a selection with its unavailable items, in one change; a share draft also clears the
    // chosen device.
    void appendSelection(const transfer::SelectedContent& content, bool clearDevice = false);

    // Sending.
    QCoro::Task<> runSelectDevice(std::stop_token stop, std::string id);
    // `tapped`: the selections on screen when the send was asked for.
    QCoro::Task<> enqueue(std::stop_token stop, std::vector<std::string> tapped);

    // Jobs, prompts and the receiving switch.
    QCoro::Task<> runReceiving(std::stop_token stop, bool enabled);
    QCoro::Task<> runAccept(std::stop_token stop, std::string jobId);
    QCoro::Task<> runResume(std::stop_token stop, std::string jobId);
    QCoro::Task<> runRefresh(std::stop_token stop);
    void onCoordinator(std::function<void(Coordinator&, std::stop_token)> call);
    QCoro::Task<> runCoordinatorCall(std::stop_token stop, std::function<void(Coordinator&, std::stop_token)> call);

    // Links and QR codes.
    QCoro::Task<> runConnect(std::stop_token stop, std::string text);
    // The stored name of the paired device at a typed address, if one is known to be there.
    QCoro::Task<std::optional<std::string>> pairedAt(std::stop_token stop, device::DeviceEndpoint endpoint);
    QCoro::Task<> runShowQr(std::stop_token stop, bool legacy);

    // Received items.
    // A verified received item of the job, checked on disk.
    QCoro::Task<ReceivedItem> receivedItem(std::stop_token stop, ui::GeneralJob job, std::string entryId);
    QCoro::Task<> runOpenItem(std::stop_token stop, std::string jobId, std::string entryId);

    // Fixed at construction.
    const std::string stateDirectory_;
    const std::string destination_;
    const std::shared_ptr<device::DiscoveryService> discovery_;
    const std::string bindHost_;
    const std::function<std::optional<std::string>()> address_;
    const std::shared_ptr<QSettings> defaults_;
    const std::shared_ptr<IosGalleryAccess> gallery_;
    const std::shared_ptr<IosBackgroundExecution> backgroundExecution_;
    const std::shared_ptr<IosShareDrafts> shareDrafts_;
    const std::shared_ptr<QrScanner> scanner_;
    const std::shared_ptr<ComputerMode> computerMode_;
    const std::shared_ptr<runtime::Clock> clock_;
    const std::function<void(std::function<void(bool)>)> openSettingsPage_;
    const std::function<bool(const QUrl&)> openUrl_;
    const std::function<void(const std::string&)> copyText_;
    const session::SessionConfig sessionConfig_;

    runtime::StateFlow<ui::GeneralTransferState> state_;
    runtime::StateFlow<bool> legacy_{false};
    runtime::StateFlow<std::optional<std::string>> qr_{std::nullopt};
    std::shared_ptr<transfer::IosFileContentAccess> contentAccess_;
    transfer::InlineContentAccess inline_;
    std::shared_ptr<transfer::ContentReader> reader_;
    IosMediaCopies copies_;

    // The stack: written under `lifecycle`.
    AsyncMutex lifecycle_;
    std::shared_ptr<store::Store> store_;
    std::shared_ptr<Coordinator> coordinator_;
    std::shared_ptr<session::Listener> listener_;
    Job listenerJob_;
    std::optional<device::DeviceAdvertisement> advertisement_;
    std::optional<transfer::BackgroundTransferSnapshot> backgroundSnapshot_;
    bool backgrounded_ = false;
    bool protectedDataBlocked_ = false;

    std::set<std::string> backgroundRequests_;
    std::optional<BackgroundWork> backgroundWork_;
    bool partialAllowed_ = false;
    // Picks and shared drafts being prepared: the selection is busy while any is.
    int preparing_ = 0;
    std::map<std::string, std::vector<std::string>> selectionCopies_;
    // The picked files, folders, photos and videos of each selection, by their absolute paths, so
    // a source picked again is not selected twice. Entries of selections gone are dropped lazily.
    std::map<std::string, std::set<std::string>> selectionSources_;
    // The sources of picks still being prepared, by reservation.
    std::map<std::uint64_t, std::set<std::string>> reservedSources_;
    std::uint64_t lastReservation_ = 0;
    std::map<std::string, std::string> selectionShares_;
    std::optional<std::set<std::string>> cleanedTerminalIds_;
    // The job list's names, destinations and end times, read once a job (pool threads read it).
    const std::shared_ptr<StoredJobLabels> jobLabels_ = std::make_shared<StoredJobLabels>();
    AsyncMutex submitting_;
    AsyncMutex galleryWrites_;
    // The connection banner's job, while the banner shows; and when the last connection failure
    // marker was written (they are written at most once a second).
    std::optional<std::string> connectionErrorJob_;
    std::optional<std::int64_t> lastConnectionMarkerMs_;
    // The job whose resume was refused and the banner's text, while that banner shows.
    struct ResumeRefusal {
        std::string jobId;
        std::string text;
    };
    std::optional<ResumeRefusal> resumeRefusal_;

    std::function<void(ui::ContentChoice)> onChooseContent_;
    std::function<void()> onOpenDestination_;
    std::function<void(const QUrl&)> onOpenFile_;
    SaveMediaToGallery saveMediaToGallery_;

    // The projection: the coordinator followed now, and the discovery subscription.
    std::shared_ptr<Generation> generation_;
    runtime::Subscription discoveryWatch_;
    // Tells queued work whether the controller is still there. The owner is dropped first thing in
    // the destructor, on the main thread; the weak handle never changes after construction, so any
    // thread may copy it (a listener thread posting while the controller goes).
    std::shared_ptr<int> aliveOwner_ = std::make_shared<int>(0);
    const std::weak_ptr<int> alive_ = aliveOwner_;
    // Last: its tasks use everything above, so it ends first.
    AppScope scope_;
};

} // namespace tandrel::ios
