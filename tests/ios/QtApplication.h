#pragma once

#include <QCoreApplication>

namespace tandrel::ios::testing {

// The one Qt application of the test process, made on first use on the test's main thread.
inline QCoreApplication& qtApplication() {
    static int argc = 1;
    static char name[] = "tandrel_test_ios";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() != nullptr ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

} // namespace tandrel::ios::testing
