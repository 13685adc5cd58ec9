#pragma once

#include <QString>

#include <optional>

namespace tandrel::share {

// The container shared with the app for an app-group identifier: a directory of that name under
// the XDG data home, found by the app's own rule ($XDG_DATA_HOME when it is absolute, else
// $HOME/.local/share). nullopt when there is no home or the identifier could not name a single
// directory. The container itself is not created here.
std::optional<QString> appGroupContainer(const QString& appGroup);

} // namespace tandrel::share
