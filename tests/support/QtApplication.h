#pragma once

#include "desktop/shell/DesktopApplication.h"
#include "support/ApplicationEnvironment.h"
#include "support/ProcessHome.h"

#include <QCoreApplication>

#include <memory>

namespace tandrel::ios::testing {

// The one Qt application of the test process, made on first use on the test's main thread the
// way the app makes its own: a QApplication with Qt's texts in Turkish. It draws offscreen, and
// runs under the C locale, so that Turkish it shows comes from the app and not from LANG.
inline QCoreApplication& qtApplication() {
    static int argc = 1;
    static char name[] = "tandrel_test_ios";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> app;
    if (!app) {
        tandrel::testing::useProcessHome();
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("LANG", "C.UTF-8");
        qunsetenv("LC_ALL");
        qunsetenv("LC_MESSAGES");
        app = makeDesktopApplication(argc, argv);
        ::testing::AddGlobalTestEnvironment(new tandrel::testing::ApplicationEnvironment<QApplication>(app));
    }
    return *app;
}

} // namespace tandrel::ios::testing
