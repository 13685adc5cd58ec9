#pragma once

#include "ui/computer/ComputerScreenChoice.h"
#include "ui/computer/TransferApp.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtQml/qqmlregistration.h>

// The computer mode's root screen's own state: the selected tab and the help and pairing-link
// dialogs. TransferScreen makes one each time it is shown, so every showing starts on the transfer
// tab with both dialogs closed; the screen filling the content area follows from the tab and the
// app's state.
namespace tandrel::ui {

class TransferRoot : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tandrel::ui::TransferApp* app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(tandrel::ui::apptab::AppTab tab READ tab NOTIFY tabChanged)
    Q_PROPERTY(tandrel::ui::computerscreen::ComputerScreen screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(bool helpOpen READ helpOpen NOTIFY helpOpenChanged)
    Q_PROPERTY(bool pairingOpen READ pairingOpen NOTIFY pairingOpenChanged)

public:
    using QObject::QObject;

    TransferApp* app() const { return app_; }
    void setApp(TransferApp* app);
    AppTab tab() const noexcept { return tab_; }
    ComputerScreen screen() const noexcept { return screen_; }
    bool helpOpen() const noexcept { return helpOpen_; }
    bool pairingOpen() const noexcept { return pairingOpen_; }

    Q_INVOKABLE void selectTab(tandrel::ui::apptab::AppTab tab);
    Q_INVOKABLE void openHelp() { setHelpOpen(true); }
    Q_INVOKABLE void closeHelp() { setHelpOpen(false); }
    Q_INVOKABLE void openPairing() { setPairingOpen(true); }
    Q_INVOKABLE void closePairing() { setPairingOpen(false); }
    // Whether the typed link may be confirmed.
    Q_INVOKABLE bool canPair(const QString& link) const { return pairingLinkReady(link); }
    // Hands the link on and closes the dialog, whatever becomes of the pairing.
    Q_INVOKABLE void pair(const QString& link);

Q_SIGNALS:
    void appChanged();
    void tabChanged();
    void screenChanged();
    void helpOpenChanged();
    void pairingOpenChanged();

private:
    void updateScreen();
    void setHelpOpen(bool open);
    void setPairingOpen(bool open);

    QPointer<TransferApp> app_;
    QMetaObject::Connection stateConnection_;
    AppTab tab_ = AppTab::TRANSFER;
    ComputerScreen screen_ = ComputerScreen::CONNECTION;
    bool helpOpen_ = false;
    bool pairingOpen_ = false;
};

} // namespace tandrel::ui
