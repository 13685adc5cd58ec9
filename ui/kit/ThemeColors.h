/*
 * Exposes the compile-time palette to QML as read-only QColor properties. Each getter passes a
 * packed constant through one conversion, and nothing is stored in the object. Because the values
 * cannot change while the program runs, the properties are declared CONSTANT and need no change
 * signal; a palette that could switch at run time would need NOTIFY signals for bindings to
 * update.
 */
#pragma once

#include "ui/kit/TandrelColors.h"

#include <QtCore/QObject>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

namespace tandrel::ui {

// The palette as QML reads it: Theme.colors.accent.
class ThemeColors : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor text READ text CONSTANT)
    Q_PROPERTY(QColor secondary READ secondary CONSTANT)
    Q_PROPERTY(QColor border READ border CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor accentLight READ accentLight CONSTANT)
    Q_PROPERTY(QColor info READ info CONSTANT)
    Q_PROPERTY(QColor infoBorder READ infoBorder CONSTANT)
    Q_PROPERTY(QColor infoText READ infoText CONSTANT)
    Q_PROPERTY(QColor error READ error CONSTANT)
    Q_PROPERTY(QColor errorHintFill READ errorHintFill CONSTANT)
    Q_PROPERTY(QColor errorHintOutline READ errorHintOutline CONSTANT)
    Q_PROPERTY(QColor errorHintText READ errorHintText CONSTANT)
    Q_PROPERTY(QColor white READ white CONSTANT)

public:
    using QObject::QObject;

    // The top byte is alpha and the rest are red, green and blue: 0xFF059669 becomes alpha 255,
    // red 5, green 150, blue 105. fromRgba keeps the alpha byte, whereas the QColor constructor
    // taking a QRgb ignores it, so a translucent entry would turn opaque there.
    static QColor argb(std::uint32_t value) { return QColor::fromRgba(value); }

    QColor background() const { return argb(TandrelColors::Background); }
    QColor surface() const { return argb(TandrelColors::Surface); }
    QColor text() const { return argb(TandrelColors::Text); }
    QColor secondary() const { return argb(TandrelColors::Secondary); }
    QColor border() const { return argb(TandrelColors::Border); }
    QColor accent() const { return argb(TandrelColors::Accent); }
    QColor accentLight() const { return argb(TandrelColors::AccentLight); }
    QColor info() const { return argb(TandrelColors::Info); }
    QColor infoBorder() const { return argb(TandrelColors::InfoBorder); }
    QColor infoText() const { return argb(TandrelColors::InfoText); }
    QColor error() const { return argb(TandrelColors::Error); }
    // The error hint colours come from their own struct but reach QML through the same object as
    // the palette.
    QColor errorHintFill() const { return argb(ErrorHintColors::Fill); }
    QColor errorHintOutline() const { return argb(ErrorHintColors::Outline); }
    QColor errorHintText() const { return argb(ErrorHintColors::Text); }
    // Plain white where a component asks for it, which is not a palette entry.
    QColor white() const { return argb(0xFFFFFFFF); }
};

} // namespace tandrel::ui
