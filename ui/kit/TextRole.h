#pragma once

#include <QtCore/qobjectdefs.h>
#include <QtQml/qqmlregistration.h>

// The roles of the type scale, by the names the screens use (QML: TextRole.BODY_SMALL).
namespace tandrel::ui::textrole {
Q_NAMESPACE
QML_NAMED_ELEMENT(TextRole)

enum class TextRole {
    DISPLAY_LARGE,
    DISPLAY_MEDIUM,
    DISPLAY_SMALL,
    HEADLINE_LARGE,
    HEADLINE_MEDIUM,
    HEADLINE_SMALL,
    TITLE_LARGE,
    TITLE_MEDIUM,
    TITLE_SMALL,
    BODY_LARGE,
    BODY_MEDIUM,
    BODY_SMALL,
    LABEL_LARGE,
    LABEL_MEDIUM,
    LABEL_SMALL,
};
Q_ENUM_NS(TextRole)

} // namespace tandrel::ui::textrole

namespace tandrel::ui {
using textrole::TextRole;
} // namespace tandrel::ui
