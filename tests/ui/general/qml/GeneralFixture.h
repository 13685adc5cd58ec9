#pragma once

#include "ui/general/RecordingGeneralActions.h"

#include "ui/general/GeneralTransferApp.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtQuick/QQuickItem>

// What the Qt Quick tests of the general screen drive: the screen's presenter over a recording
// fake of the actions, and the canned states by name.
class GeneralFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(tandrel::ui::GeneralTransferApp* app READ app CONSTANT)
    Q_PROPERTY(QStringList calls READ calls)

public:
    explicit GeneralFixture(QObject* parent = nullptr);

    tandrel::ui::GeneralTransferApp* app() noexcept { return &app_; }
    QStringList calls() const;

    // Publishes the canned state and applies it at once.
    Q_INVOKABLE void load(const QString& name);
    Q_INVOKABLE void clearCalls();
    Q_INVOKABLE void setGallery(bool offered);
    Q_INVOKABLE void setLegacyQr(bool offered);
    // Waits until the item's window has laid out every change (offscreen there is no frame to wait for).
    Q_INVOKABLE bool settle(QQuickItem* item) const;
    // Back to the first tab with no dialog open and no call recorded.
    Q_INVOKABLE void reset();

private:
    tandrel::ui::test::RecordingGeneralActions actions_;
    tandrel::ui::GeneralTransferApp app_{actions_};
    QString loaded_ = QStringLiteral("starting");
};
