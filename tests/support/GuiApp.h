#pragma once

#include "support/ApplicationEnvironment.h"
#include "support/ProcessHome.h"

#include <QtGui/QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

namespace tandrel::ui::test {

// One offscreen application for the whole test program, with the home and XDG directories in a
// temporary directory, so that nothing the toolkit caches lands in the real home.
inline QGuiApplication& guiApp() {
    static std::unique_ptr<QGuiApplication> app;
    if (!app) {
        tandrel::testing::useProcessHome();
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "tandrel_test_ui";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
        ::testing::AddGlobalTestEnvironment(new tandrel::testing::ApplicationEnvironment<QGuiApplication>(app));
    }
    return *app;
}

} // namespace tandrel::ui::test
