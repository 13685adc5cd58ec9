/*
 * Gives the shell's QML a root object to run against: one QObject exposes real screen and dialog
 * presenters as properties, while counters and lists record what comes back from them. A test
 * writes the mode and the way back, drives the dialogs through the invokable methods, then reads
 * the results from the properties, whose change signals keep bindings current. Actions of the
 * general screen end in empty methods. An instance may serve several tests in a row, so reset()
 * has to run between them to clear the records and close both dialogs.
 */
#pragma once

// Core headers before any of Qt's: Qt's keyword macro `slots` would break their templates.
#include "ui/general/GeneralTransferActions.h"
#include "ui/computer/RecordingTransferActions.h"

#include "desktop/shell/ConnectionQrDialog.h"
#include "desktop/services/IosQrCode.h"
#include "desktop/shell/OutsidePairingPrompt.h"
#include "ui/general/GeneralTransferApp.h"
#include "ui/computer/TransferApp.h"

#include <QObject>
#include <QString>

// What RootView.qml and its dialogs are shown with in the Qt Quick tests: the real screens and
// dialog presenters, and a root whose mode and way back the test sets.
namespace tandrel::ios::testing {

class IdleGeneralActions final : public ui::GeneralTransferActions {
public:
    void dismissError() override {}
    void dismissNotice() override {}
    void confirmIdentity(const std::string&, bool) override {}
    void reject(const std::string&) override {}
    void accept(const std::string&) override {}
    void addText(const std::string&, bool) override {}
    void connect(const std::string&) override {}
    void dismissPreview() override {}
    void copyPreview() override {}
    void openPreviewLink() override {}
    void receiving(bool) override {}
    void selectDevice(const std::string&) override {}
    void refresh() override {}
    void scanQr() override {}
    void showQr(bool) override {}
    void chooseContent(ui::ContentChoice) override {}
    void continueAvailable() override {}
    void clearSelection() override {}
    void removeSelection(const std::string&) override {}
    void send() override {}
    void saveName(const std::string&) override {}
    void chooseDestination() override {}
    void openDestination() override {}
    void forget(const device::DeviceIdentity&) override {}
    SaveMediaToGallery saveMediaToGallery() const override { return {}; }
    void resume(const std::string&) override {}
    void pause(const std::string&) override {}
    void cancel(const std::string&) override {}
    void openItem(const std::string&, const std::string&) override {}
};

class ShellFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool legacy MEMBER legacy_ NOTIFY legacyChanged)
    Q_PROPERTY(bool backEnabled MEMBER backEnabled_ NOTIFY backEnabledChanged)
    Q_PROPERTY(QString backText READ backText CONSTANT)
    Q_PROPERTY(QObject* general READ general CONSTANT)
    Q_PROPERTY(QObject* computer READ computer CONSTANT)
    Q_PROPERTY(QObject* qrDialog READ qrDialog CONSTANT)
    Q_PROPERTY(QObject* outsidePairing READ outsidePairing CONSTANT)
    Q_PROPERTY(int leaves MEMBER leaves_ NOTIFY countsChanged)
    Q_PROPERTY(int dismisses MEMBER dismisses_ NOTIFY countsChanged)
    Q_PROPERTY(QStringList handed MEMBER handed_ NOTIFY countsChanged)
    Q_PROPERTY(QStringList copied MEMBER copied_ NOTIFY countsChanged)

public:
    QString backText() const { return QStringLiteral("Genel aktarıma dön"); }
    QObject* general() { return &general_; }
    QObject* computer() { return &computer_; }
    QObject* qrDialog() { return &qr_; }
    QObject* outsidePairing() { return &prompt_; }

    // Only counts the request. legacy_ keeps its value, so the mode stays as it is until the test
    // writes the property.
    Q_INVOKABLE void leaveLegacy() {
        ++leaves_;
        Q_EMIT countsChanged();
    }
    Q_INVOKABLE void showLink(const QString& link) { qr_.showLink(link.toStdString()); }
    Q_INVOKABLE void hideLink() { qr_.showLink(std::nullopt); }
    Q_INVOKABLE void route(const QString& url) { prompt_.route(url.toStdString()); }
    // The fields are set directly, which bypasses the notify signal that a write through a MEMBER
    // property sends, so the three signals are emitted by hand. They come last, and even when
    // nothing changed, so their handlers see all the reset values together.
    Q_INVOKABLE void reset() {
        legacy_ = false;
        backEnabled_ = true;
        leaves_ = 0;
        dismisses_ = 0;
        handed_.clear();
        copied_.clear();
        qr_.showLink(std::nullopt);
        prompt_.dismiss();
        general_.showAnew();
        Q_EMIT legacyChanged();
        Q_EMIT backEnabledChanged();
        Q_EMIT countsChanged();
    }

Q_SIGNALS:
    void legacyChanged();
    void backEnabledChanged();
    void countsChanged();

private:
    // These starting values are the ones reset() restores; change both together.
    bool legacy_ = false;
    bool backEnabled_ = true;
    int leaves_ = 0;
    int dismisses_ = 0;
    QStringList handed_;
    QStringList copied_;
    // The two action objects come before the apps constructed from them: members are initialised
    // in declaration order and destroyed in reverse, so the apps do not outlive their actions.
    IdleGeneralActions generalActions_;
    ui::test::RecordingTransferActions computerActions_;
    ui::GeneralTransferApp general_{generalActions_};
    ui::TransferApp computer_{computerActions_};
    // The callbacks count a dismissal, turn the link into a code and keep the copied text in a
    // list for the test to read. Two of them capture this and write to members declared above.
    ConnectionQrDialog qr_{[this] {
                               ++dismisses_;
                               Q_EMIT countsChanged();
                           },
                           [](const std::string& link) { return encodeIosQr(link); },
                           [this](const QString& text) {
                               copied_.append(text);
                               Q_EMIT countsChanged();
                           }};
    OutsidePairingPrompt prompt_{[this](const std::string& url) {
        handed_.append(QString::fromStdString(url));
        Q_EMIT countsChanged();
    }};
};

} // namespace tandrel::ios::testing
