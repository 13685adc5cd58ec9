#pragma once

#include "ui/kit/TextRole.h"
#include "ui/kit/ThemeColors.h"
#include "ui/kit/ThemeScheme.h"
#include "ui/kit/TypeScale.h"

#include <QtCore/QObject>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtQml/qqmlregistration.h>

namespace tandrel::ui {

// The app's theme as QML reads it: palette, colour scheme, type scale in the app's own fonts and
// the minimum touch size. One per engine; the font files are registered when the first is made.
//
//     Text { font: Theme.font(TextRole.BODY_SMALL); color: Theme.colors.secondary }
class Theme : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(tandrel::ui::ThemeColors* colors READ colors CONSTANT)
    Q_PROPERTY(tandrel::ui::ThemeScheme* scheme READ scheme CONSTANT)
    Q_PROPERTY(qreal minimumTouchSize READ minimumTouchSize CONSTANT)
    Q_PROPERTY(QFont defaultFont READ defaultFont CONSTANT)
    Q_PROPERTY(QFont monoFont READ monoFont CONSTANT)
    Q_PROPERTY(qreal monoLineHeight READ monoLineHeight CONSTANT)
    Q_PROPERTY(QColor monoColor READ monoColor CONSTANT)
    Q_PROPERTY(QColor disabledContent READ disabledContent CONSTANT)

public:
    explicit Theme(QObject* parent = nullptr);

    ThemeColors* colors() noexcept { return &colors_; }
    ThemeScheme* scheme() noexcept { return &scheme_; }
    qreal minimumTouchSize() const noexcept { return kMinimumTouchSize; }
    // The style of text that names no role.
    QFont defaultFont() const { return font(TextRole::BODY_LARGE); }
    QFont monoFont() const;
    qreal monoLineHeight() const { return ui::monoStyle().lineHeight; }
    QColor monoColor() const { return QColor::fromRgba(*ui::monoStyle().color); }
    // The label of a disabled control that has no disabled colour of its own.
    QColor disabledContent() const;

    // The role's font; a weight from 100 to 900 replaces the role's own.
    Q_INVOKABLE QFont font(tandrel::ui::textrole::TextRole role, int weight = 0) const;
    Q_INVOKABLE qreal lineHeight(tandrel::ui::textrole::TextRole role) const;

    const QString& interFamily() const noexcept { return interFamily_; }
    const QString& monoFamily() const noexcept { return monoFamily_; }

private:
    QFont fontOf(const TextStyle& style) const;

    ThemeColors colors_;
    ThemeScheme scheme_;
    QString interFamily_;
    QString monoFamily_;
};

} // namespace tandrel::ui
