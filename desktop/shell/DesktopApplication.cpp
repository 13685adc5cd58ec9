/*
 * Creates the application object before installing the Turkish texts into it, and only logs when
 * that install fails, so the caller still gets the object.
 */
#include "desktop/shell/DesktopApplication.h"

#include "desktop/shell/AppLanguage.h"
#include "desktop/services/SystemLog.h"

namespace tandrel::ios {

std::unique_ptr<QApplication> makeDesktopApplication(int& argc, char** argv) {
    auto application = std::make_unique<QApplication>(argc, argv);
    if (!installTurkishQtTexts(*application)) {
        systemLog("Tandrel: Qt's Turkish texts are missing (qt6-translations-l10n); file dialogs show English");
    }
    return application;
}

} // namespace tandrel::ios
