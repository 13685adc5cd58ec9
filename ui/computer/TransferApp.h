#pragma once

#include "device/DiscoveryStatus.h"
#include "ui/computer/ComputerScreenChoice.h"
#include "ui/computer/ComputerSetupViews.h"
#include "ui/computer/ComputerSummaryViews.h"
#include "ui/kit/DiscoveryStatusEnum.h"
#include "ui/computer/LatestValueHop.h"
#include "ui/computer/ProgressView.h"
#include "ui/computer/TransferActions.h"
#include "ui/computer/TransferUiState.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtQml/qqmlregistration.h>

// The computer mode's screens as QML sees them: the latest TransferUiState and discovery status,
// each screen's view of them, and the actions, each one call of TransferActions. The screen
// QML type TransferScreen takes this object as its `app`.
namespace tandrel::ui {

class TransferApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the app shell makes the computer screens' TransferApp")
    Q_PROPERTY(tandrel::ui::ProgressView progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(tandrel::ui::CompleteView complete READ complete NOTIFY stateChanged)
    Q_PROPERTY(tandrel::ui::ConnectionView connection READ connection NOTIFY stateChanged)
    Q_PROPERTY(tandrel::ui::SelectionView selection READ selection NOTIFY stateChanged)
    Q_PROPERTY(tandrel::ui::ComputerSettingsView settings READ settings NOTIFY stateChanged)
    Q_PROPERTY(tandrel::ui::ComputerHistoryView history READ history NOTIFY stateChanged)
    Q_PROPERTY(bool candidateShown READ candidateShown NOTIFY stateChanged)
    Q_PROPERTY(QString candidateText READ candidateText NOTIFY stateChanged)
    Q_PROPERTY(tandrel::ui::discoverystatus::DiscoveryStatus discovery READ discovery NOTIFY discoveryChanged)

public:
    explicit TransferApp(TransferActions& actions, QObject* parent = nullptr);

    // Any thread; the latest value wins and is applied on this object's thread.
    void publish(TransferUiState state);
    void publishDiscovery(device::DiscoveryStatus status);

    const TransferUiState& state() const noexcept { return state_; }
    ProgressView progress() const { return progress_; }
    CompleteView complete() const { return complete_; }
    ConnectionView connection() const { return connection_; }
    SelectionView selection() const { return selection_; }
    ComputerSettingsView settings() const { return settings_; }
    ComputerHistoryView history() const { return history_; }
    bool candidateShown() const noexcept { return state_.pairingCandidate.has_value(); }
    // The scanned computer's name over its host.
    QString candidateText() const;
    discoverystatus::DiscoveryStatus discovery() const noexcept {
        return static_cast<discoverystatus::DiscoveryStatus>(discovery_);
    }

    Q_INVOKABLE void openSettings() { actions_.openSettings(); }
    Q_INVOKABLE void finish() { actions_.finish(); }
    Q_INVOKABLE void scanQr() { actions_.scanQr(); }
    Q_INVOKABLE void sendNew() { actions_.sendNew(); }
    Q_INVOKABLE void pause() { actions_.pause(); }
    Q_INVOKABLE void requestAccess() { actions_.requestAccess(); }
    Q_INVOKABLE void refreshLibrary() { actions_.refreshLibrary(); }
    // The access block's button: asks once, and opens the settings after a refusal.
    Q_INVOKABLE void askForAccess();
    Q_INVOKABLE void selectPhotos(bool selected) { actions_.selectPhotos(selected); }
    Q_INVOKABLE void selectVideos(bool selected) { actions_.selectVideos(selected); }
    Q_INVOKABLE void confirmQrPairing() { actions_.confirmQrPairing(); }
    Q_INVOKABLE void cancelQrPairing() { actions_.cancelQrPairing(); }
    // The link as typed or pasted; it is passed on without its surrounding white space.
    void pair(const QString& link);

Q_SIGNALS:
    void stateChanged();
    void discoveryChanged();

private:
    void apply(TransferUiState state);

    TransferActions& actions_;
    TransferUiState state_;
    device::DiscoveryStatus discovery_ = device::DiscoveryStatus::STOPPED;
    ProgressView progress_;
    CompleteView complete_;
    ConnectionView connection_;
    SelectionView selection_;
    ComputerSettingsView settings_;
    ComputerHistoryView history_;
    LatestValueHop<TransferUiState> stateHop_;
    LatestValueHop<device::DiscoveryStatus> discoveryHop_;
};

// A pairing link can be handed on once it holds more than white space.
bool pairingLinkReady(const QString& link);

} // namespace tandrel::ui
