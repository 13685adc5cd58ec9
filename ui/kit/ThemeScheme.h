/*
 * Gives QML read-only access to the colour scheme. The scheme is fetched once when the object is
 * built, and each colour getter converts its packed value from that stored scheme on demand. The
 * two opacities bypass the scheme and come straight from constants.
 */
#pragma once

#include "ui/kit/ColorScheme.h"

#include <QtCore/QObject>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

namespace tandrel::ui {

// The colour scheme as QML reads it: Theme.scheme.primary.
class ThemeScheme : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor primary READ primary CONSTANT)
    Q_PROPERTY(QColor onPrimary READ onPrimary CONSTANT)
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor onBackground READ onBackground CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor onSurface READ onSurface CONSTANT)
    Q_PROPERTY(QColor surfaceVariant READ surfaceVariant CONSTANT)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant CONSTANT)
    Q_PROPERTY(QColor surfaceTint READ surfaceTint CONSTANT)
    Q_PROPERTY(QColor error READ error CONSTANT)
    Q_PROPERTY(QColor onError READ onError CONSTANT)
    Q_PROPERTY(QColor outline READ outline CONSTANT)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant CONSTANT)
    Q_PROPERTY(QColor scrim READ scrim CONSTANT)
    Q_PROPERTY(qreal disabledContentOpacity READ disabledContentOpacity CONSTANT)
    Q_PROPERTY(qreal disabledContainerOpacity READ disabledContainerOpacity CONSTANT)

public:
    // The scheme is taken here and not fetched again, so the getters keep answering from this
    // value for the object's whole life.
    explicit ThemeScheme(QObject* parent = nullptr) : QObject(parent), scheme_(tandrelColorScheme()) {}

    // fromRgba carries the packed alpha over into the QColor, so a translucent scheme entry stays
    // translucent in QML.
    QColor primary() const { return QColor::fromRgba(scheme_.primary); }
    QColor onPrimary() const { return QColor::fromRgba(scheme_.onPrimary); }
    QColor background() const { return QColor::fromRgba(scheme_.background); }
    QColor onBackground() const { return QColor::fromRgba(scheme_.onBackground); }
    QColor surface() const { return QColor::fromRgba(scheme_.surface); }
    QColor onSurface() const { return QColor::fromRgba(scheme_.onSurface); }
    QColor surfaceVariant() const { return QColor::fromRgba(scheme_.surfaceVariant); }
    QColor onSurfaceVariant() const { return QColor::fromRgba(scheme_.onSurfaceVariant); }
    QColor surfaceTint() const { return QColor::fromRgba(scheme_.surfaceTint); }
    QColor error() const { return QColor::fromRgba(scheme_.error); }
    QColor onError() const { return QColor::fromRgba(scheme_.onError); }
    QColor outline() const { return QColor::fromRgba(scheme_.outline); }
    QColor outlineVariant() const { return QColor::fromRgba(scheme_.outlineVariant); }
    QColor scrim() const { return QColor::fromRgba(scheme_.scrim); }
    // These are plain numbers rather than colours, left for the reader to apply to a colour or an
    // item. Theme::disabledContent uses this same constant as the alpha of onSurface.
    qreal disabledContentOpacity() const { return kDisabledContentOpacity; }
    qreal disabledContainerOpacity() const { return kDisabledContainerOpacity; }

private:
    // Must stay unchanged after construction: the properties are CONSTANT, so QML bindings would
    // not notice a new value.
    ColorScheme scheme_;
};

} // namespace tandrel::ui
