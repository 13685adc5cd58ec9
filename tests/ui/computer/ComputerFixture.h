#pragma once

#include "ComputerStates.h"
#include "RecordingTransferActions.h"

#include "ui/computer/TransferApp.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QObject>
#include <QtCore/QStringList>

namespace tandrel::ui::test {

// The computer screens' app over a recording TransferActions, fed with the canned snapshots by
// name. A snapshot shown here is applied before show() returns.
class ComputerFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(tandrel::ui::TransferApp* app READ app CONSTANT)

public:
    using QObject::QObject;

    TransferApp* app() { return &app_; }

    Q_INVOKABLE void show(const QString& name) {
        const auto states = computerStates();
        const auto found = states.find(name.toStdString());
        if (found == states.end()) {
            qFatal("no canned state %s", qPrintable(name));
        }
        app_.publish(found->second);
        QCoreApplication::sendPostedEvents(&app_, QEvent::MetaCall);
    }
    Q_INVOKABLE void showDiscovery(int status) {
        app_.publishDiscovery(static_cast<device::DiscoveryStatus>(status));
        QCoreApplication::sendPostedEvents(&app_, QEvent::MetaCall);
    }
    Q_INVOKABLE QStringList calls() const {
        QStringList list;
        for (const std::string& call : actions_.calls) {
            list.append(QString::fromStdString(call));
        }
        return list;
    }
    Q_INVOKABLE void clearCalls() { actions_.calls.clear(); }
    // Runs what the last input left queued, such as a dialog's check of where a press landed.
    Q_INVOKABLE void settle() { QCoreApplication::processEvents(); }
    // Each test starts from the mode's first screen, with discovery stopped and no calls.
    Q_INVOKABLE void reset() {
        show(QStringLiteral("connection"));
        showDiscovery(static_cast<int>(device::DiscoveryStatus::STOPPED));
        clearCalls();
    }

private:
    RecordingTransferActions actions_;
    TransferApp app_{actions_};
};

} // namespace tandrel::ui::test
