#pragma once

#include <QSettings>

#include <memory>

namespace tandrel::ios {

// The app's standard user defaults: Qt settings in "$XDG_CONFIG_HOME/Tandrel/Tandrel.conf".
// A new handle on every call; handles on one file see each other's writes.
std::unique_ptr<QSettings> standardUserDefaults();

} // namespace tandrel::ios
