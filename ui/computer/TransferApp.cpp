/*
 * Holds the latest snapshot and discovery status for QML and passes user actions on to
 * TransferActions. Published values travel through the two hops to this object's thread, where
 * apply rebuilds every screen's view before it signals.
 */
#include "ui/computer/TransferApp.h"

#include <algorithm>

namespace tandrel::ui {

TransferApp::TransferApp(TransferActions& actions, QObject* parent)
    : QObject(parent), actions_(actions), stateHop_(this, [this](TransferUiState state) { apply(std::move(state)); }),
      discoveryHop_(this, [this](device::DiscoveryStatus status) {
          if (discovery_ != status) {
              discovery_ = status;
              Q_EMIT discoveryChanged();
          }
      }) {
    // Fills the views from the initial state, so QML reads complete values before the first
    // publish.
    apply(TransferUiState{});
}

void TransferApp::publish(TransferUiState state) {
    stateHop_.post(std::move(state));
}

void TransferApp::publishDiscovery(device::DiscoveryStatus status) {
    discoveryHop_.post(status);
}

// The signal comes last: one stateChanged covers all the views, and a handler reading several of
// them must find them built from the same snapshot.
void TransferApp::apply(TransferUiState state) {
    state_ = std::move(state);
    progress_ = progressView(state_);
    complete_ = completeView(state_);
    connection_ = connectionView(state_);
    selection_ = selectionView(state_);
    settings_ = computerSettingsView(state_);
    history_ = computerHistoryView(state_.lastTransfer);
    Q_EMIT stateChanged();
}

QString TransferApp::candidateText() const {
    if (!state_.pairingCandidate) {
        return {};
    }
    return QString::fromStdString(state_.pairingCandidate->name) + QLatin1Char('\n') +
           QString::fromStdString(state_.pairingCandidate->host);
}

void TransferApp::askForAccess() {
    // Goes by the view of the last applied state, not by a fresh look at the authorisation.
    if (selection_.accessOpensSettings) {
        actions_.openSettings();
    } else {
        actions_.requestAccess();
    }
}

void TransferApp::pair(const QString& link) {
    actions_.pair(link.trimmed().toStdString());
}

// An empty link gives false as well, since any_of finds nothing in an empty range.
bool pairingLinkReady(const QString& link) {
    return std::any_of(link.begin(), link.end(), [](QChar c) { return !c.isSpace(); });
}

} // namespace tandrel::ui
