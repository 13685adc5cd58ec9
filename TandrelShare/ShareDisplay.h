#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace tandrel::share {

// Whether Qt can open the share window: a platform named by QT_QPA_PLATFORM, or a display server
// (X11 or Wayland) to connect to. Without one, Qt aborts with its own English message, so the
// extension checks first. `environment` gives a variable's value, empty when it is unset.
bool windowPlatformAvailable(const std::function<QByteArray(const char* name)>& environment);

// What the extension says, in the user's language, when there is no window to show.
QString noWindowMessage();

} // namespace tandrel::share
