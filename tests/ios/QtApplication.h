#pragma once

#include "ios/DesktopApplication.h"
#include "support/ProcessHome.h"

#include <QCoreApplication>

namespace tandrel::ios::testing {

// The one Qt application of the test process, made on first use on the test's main thread the
// way the app makes its own: a QApplication with Qt's texts in Turkish. It draws offscreen, and
// runs under the C locale, so that Turkish it shows comes from the app and not from LANG.
inline QCoreApplication& qtApplication() {
    static int argc = 1;
    static char name[] = "tandrel_test_ios";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        if (QCoreApplication::instance() != nullptr) {
            return QCoreApplication::instance();
        }
        tandrel::testing::useProcessHome();
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("LANG", "C.UTF-8");
        qunsetenv("LC_ALL");
        qunsetenv("LC_MESSAGES");
        // Lives until the process ends, as the app's does.
        return static_cast<QCoreApplication*>(makeDesktopApplication(argc, argv).release());
    }();
    return *app;
}

} // namespace tandrel::ios::testing
