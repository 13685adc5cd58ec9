/*
 * Opens the per-user INI settings through a handle that the caller owns.
 */
#include "desktop/services/UserDefaults.h"

namespace tandrel::ios {

std::unique_ptr<QSettings> standardUserDefaults() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tandrel"),
                                       QStringLiteral("Tandrel"));
}

} // namespace tandrel::ios
