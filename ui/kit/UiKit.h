#pragma once

#include "ui/kit/DiscoveryStatusEnum.h"
#include "ui/kit/TandrelIcon.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtQml/qqmlregistration.h>

namespace tandrel::ui {

// The kit's texts and numbers for QML, each computed by the C++ functions of the same name:
// QML binds to them and decides nothing itself.
class UiKit : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(UiKit)
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QString formatBytes(qint64 bytes) const;
    Q_INVOKABLE QString formatCount(int count) const;
    Q_INVOKABLE QString formatFinishedAt(qint64 millis) const;
    Q_INVOKABLE QString mediaCountLine(int count, tandrel::ui::icon::TandrelIcon icon) const;
    // Whether a dialog's buttons of these widths (0 for one not shown) stand one under the other.
    Q_INVOKABLE bool buttonsStacked(qreal available, const QList<qreal>& widths, qreal spacing) const;
    Q_INVOKABLE int iconSize(tandrel::ui::icon::TandrelIcon icon) const;
    // Empty while the notice shows nothing.
    Q_INVOKABLE QString discoveryNoticeMessage(tandrel::ui::discoverystatus::DiscoveryStatus status) const;
    // Empty when the notice has no button.
    Q_INVOKABLE QString discoveryNoticeAction(tandrel::ui::discoverystatus::DiscoveryStatus status) const;
};

} // namespace tandrel::ui
