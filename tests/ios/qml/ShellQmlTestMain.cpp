/*
 * Runs the shell's QML tests under Qt Quick Test, which calls `qmlEngineAvailable` by name so that
 * QML can import the modules in the resources and one shared C++ fixture.
 */
#include "ShellFixture.h"
#include "support/ProcessHome.h"

#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(Tandrel_UiPlugin)

class Setup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral(":/qt/qml"));
        qmlRegisterSingletonInstance("Tandrel.ShellTest", 1, 0, "Shell", &shell_);
    }

private:
    tandrel::ios::testing::ShellFixture shell_;
};

int main(int argc, char** argv) {
    // Nothing the toolkit caches may land in the real home.
    tandrel::testing::useProcessHome();
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    // Must outlive the run, since QML uses `shell_` in place.
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "tandrel_shell", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "ShellQmlTestMain.moc"
