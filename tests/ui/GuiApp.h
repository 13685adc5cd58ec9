#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

namespace tandrel::ui::test {

// Ends the application when the tests end, while Qt's own globals still exist.
class GuiAppEnvironment : public ::testing::Environment {
public:
    explicit GuiAppEnvironment(std::unique_ptr<QGuiApplication>& app) : app_(app) {}
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QGuiApplication>& app_;
};

// One offscreen application for the whole test program, with the home and XDG directories in a
// temporary directory, so that nothing the toolkit caches lands in the real home.
inline QGuiApplication& guiApp() {
    static std::unique_ptr<QTemporaryDir> home;
    static std::unique_ptr<QGuiApplication> app;
    if (!app) {
        home = std::make_unique<QTemporaryDir>();
        const QByteArray root = home->path().toUtf8();
        for (const char* name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString dir = QString::fromUtf8(root + '/' + name);
            QDir().mkpath(dir);
            QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            qputenv(name, dir.toUtf8());
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "tandrel_test_ui";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
        ::testing::AddGlobalTestEnvironment(new GuiAppEnvironment(app));
    }
    return *app;
}

} // namespace tandrel::ui::test
