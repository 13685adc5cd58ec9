/*
 * Keeps the selected tab, the dialog flags and the screen derived from tab and app state. Each
 * setter signals only on a real change, and whatever can alter the screen goes through
 * updateScreen.
 */
#include "ui/computer/TransferRoot.h"

namespace tandrel::ui {

void TransferRoot::setApp(TransferApp* app) {
    if (app_ == app) {
        return;
    }
    // The old app must be let go first, or its later changes would still drive this root.
    QObject::disconnect(stateConnection_);
    app_ = app;
    if (app != nullptr) {
        stateConnection_ = connect(app, &TransferApp::stateChanged, this, &TransferRoot::updateScreen);
    }
    Q_EMIT appChanged();
    // The new app's state may call for another screen already, before its next stateChanged.
    updateScreen();
}

void TransferRoot::selectTab(AppTab tab) {
    if (tab_ != tab) {
        tab_ = tab;
        Q_EMIT tabChanged();
        updateScreen();
    }
}

void TransferRoot::pair(const QString& link) {
    if (app_ != nullptr) {
        app_->pair(link);
    }
    setPairingOpen(false);
}

void TransferRoot::updateScreen() {
    // Without an app, the screen is chosen as for the initial state.
    const ComputerScreen screen = chooseScreen(tab_, app_ != nullptr ? app_->state() : TransferUiState{});
    // Only a real change replaces the screen: a new snapshot keeps its scroll position.
    if (screen_ != screen) {
        screen_ = screen;
        Q_EMIT screenChanged();
    }
}

void TransferRoot::setHelpOpen(bool open) {
    if (helpOpen_ != open) {
        helpOpen_ = open;
        Q_EMIT helpOpenChanged();
    }
}

void TransferRoot::setPairingOpen(bool open) {
    if (pairingOpen_ != open) {
        pairingOpen_ = open;
        Q_EMIT pairingOpenChanged();
    }
}

} // namespace tandrel::ui
