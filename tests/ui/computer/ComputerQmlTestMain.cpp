/*
 * Runs the Qt Quick tests of the computer screens, giving QML one C++ fixture as the singleton
 * Computer while the process uses a temporary home and a fixed controls style.
 */
#include "ComputerFixture.h"

#include "support/TemporaryHome.h"

#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(Tandrel_UiPlugin)

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral(":/qt/qml"));
        // Registration leaves ownership in C++, so the fixture must outlive the engine that uses
        // it.
        qmlRegisterSingletonInstance("Tandrel.ComputerTest", 1, 0, "Computer", &fixture_);
    }

private:
    tandrel::ui::test::ComputerFixture fixture_;
};

int main(int argc, char** argv) {
    // Nothing the toolkit caches may land in the real home.
    const tandrel::testing::TemporaryHome home;
    // Quick Controls picks its style once, so this has to precede the test run.
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "tandrel_computer_screens", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "ComputerQmlTestMain.moc"
