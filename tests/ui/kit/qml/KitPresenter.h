/*
 * Gives QML tests an object they can script: a test pushes state in through publish(), the bound
 * components read it again, and their calls to the actions come back as counts to compare. The
 * actions leave the published state alone, so selectPhotos(true) does not alter includePhotos. The
 * counts keep growing until reset().
 */
#pragma once

#include "ui/kit/DiscoveryStatusEnum.h"
#include "ui/kit/TandrelIcon.h"

#include <QtCore/QObject>
#include <QtCore/QString>

// A stand-in for a screen presenter: read-only properties the components bind to, and actions
// that count the calls the components make.
class KitPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    Q_PROPERTY(int photos READ photos NOTIFY changed)
    Q_PROPERTY(bool includePhotos READ includePhotos NOTIFY changed)
    Q_PROPERTY(int discoveryStatus READ discoveryStatus NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(int sends READ sends NOTIFY changed)
    Q_PROPERTY(int settingsOpened READ settingsOpened NOTIFY changed)
    Q_PROPERTY(int photoChanges READ photoChanges NOTIFY changed)
    Q_PROPERTY(bool lastPhotoChoice READ lastPhotoChoice NOTIFY changed)

public:
    using QObject::QObject;

    QString label() const { return label_; }
    bool canSend() const { return canSend_; }
    int photos() const { return photos_; }
    bool includePhotos() const { return includePhotos_; }
    int discoveryStatus() const { return discoveryStatus_; }
    QString error() const { return error_; }
    int sends() const { return sends_; }
    int settingsOpened() const { return settingsOpened_; }
    int photoChanges() const { return photoChanges_; }
    bool lastPhotoChoice() const { return lastPhotoChoice_; }

    // What a controller would publish; the tests drive it.
    Q_INVOKABLE void publish(const QString& label, bool canSend, int photos, bool includePhotos, int discoveryStatus,
                             const QString& error);
    // Brings back the values of the member initialisers below. They are written out a second time
    // in the implementation, so a new default has to change in both places.
    Q_INVOKABLE void reset();

    Q_INVOKABLE void send();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void selectPhotos(bool selected);

signals:
    // Shared by all ten properties: one emission re-evaluates the bindings on each of them,
    // changed or not.
    void changed();

private:
    QString label_ = QStringLiteral("Gönder");
    bool canSend_ = false;
    int photos_ = 0;
    bool includePhotos_ = true;
    int discoveryStatus_ = 0;
    QString error_;
    int sends_ = 0;
    int settingsOpened_ = 0;
    int photoChanges_ = 0;
    // Also false before the first call, so photoChanges is needed to tell "never called" from
    // "called with false".
    bool lastPhotoChoice_ = false;
};
