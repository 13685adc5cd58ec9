#pragma once

// Core headers before any of Qt's: Qt's keyword macro `slots` would break their templates.
#include "runtime/Subscription.h"

#include "desktop/shell/ConnectionQrDialog.h"
#include "desktop/services/IosContentPicker.h"
#include "desktop/shell/OutsidePairingPrompt.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QQuickWindow;

namespace tandrel::ui {
class GeneralTransferApp;
class TransferApp;
} // namespace tandrel::ui

// The root of the window: the general screen while the controller is not in the computer mode,
// else the computer screens under a way back; over either, the connection QR dialog and the
// confirmation of a pairing link from outside. It follows the controllers' flows, each value
// handed on with one queued hop to the main thread, and lends the content picker to the
// controller while it exists. Main thread only.
namespace tandrel::ios {

class IosTransferController;
class SendController;

class RootView : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool legacy READ legacy NOTIFY legacyChanged)
    Q_PROPERTY(bool backEnabled READ backEnabled NOTIFY backEnabledChanged)
    Q_PROPERTY(QString backText READ backText CONSTANT)
    Q_PROPERTY(QObject* general READ general CONSTANT)
    Q_PROPERTY(QObject* computer READ computer CONSTANT)
    Q_PROPERTY(QObject* qrDialog READ qrDialog CONSTANT)
    Q_PROPERTY(QObject* outsidePairing READ outsidePairing CONSTANT)

public:
    RootView(IosTransferController& transfers, SendController& computerMode, OutsidePairingPrompt& outsidePairing,
             std::shared_ptr<PickerSystem> pickers, QObject* parent = nullptr);
    // Takes the picker back from the controller.
    ~RootView() override;

    bool legacy() const noexcept { return legacy_; }
    // The way back is closed while the computer mode sends or pairs.
    bool backEnabled() const noexcept { return backEnabled_; }
    QString backText() const;
    QObject* general() const;
    QObject* computer() const;
    QObject* qrDialog() noexcept { return &qrDialog_; }
    QObject* outsidePairing() const noexcept { return &outsidePairing_; }

    // The window that shows this root: its next frame writes the first-frame marker, once per
    // process.
    void attach(QQuickWindow* window);

    Q_INVOKABLE void leaveLegacy();

Q_SIGNALS:
    void legacyChanged();
    void backEnabledChanged();

private:
    void computerChanged();

    IosTransferController& transfers_;
    SendController& computerMode_;
    OutsidePairingPrompt& outsidePairing_;
    std::unique_ptr<ui::GeneralTransferApp> general_;
    std::unique_ptr<ui::TransferApp> computer_;
    ConnectionQrDialog qrDialog_;
    IosContentPicker picker_;
    bool legacy_ = false;
    bool backEnabled_ = true;
    // Last: their callbacks use everything above, so they end first.
    runtime::Subscription stateWatch_;
    runtime::Subscription legacyWatch_;
    runtime::Subscription qrWatch_;
    runtime::Subscription discoveryWatch_;
};

} // namespace tandrel::ios
