#pragma once

#include <QString>

#include <optional>

namespace tandrel::share {

// The container shared with the app for an app-group identifier: a directory of that name under
// $XDG_DATA_HOME (Qt's generic data location). nullopt when there is no data location or the
// identifier could not name a single directory. The container itself is not created here.
std::optional<QString> appGroupContainer(const QString& appGroup);

} // namespace tandrel::share
