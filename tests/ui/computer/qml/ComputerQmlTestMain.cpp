/*
 * Runs the QML tests of the computer screens, which reach the C++ fixture as the Computer
 * singleton of Tandrel.ComputerTest.
 */
#include "ui/computer/ComputerFixture.h"

#include "support/QuickTestMain.h"

#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Tandrel_UiPlugin)

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral(":/qt/qml"));
        qmlRegisterSingletonInstance("Tandrel.ComputerTest", 1, 0, "Computer", &fixture_);
    }

private:
    // The engine is handed only this object's address, so it has to live as long as the tests use
    // it.
    tandrel::ui::test::ComputerFixture fixture_;
};

int main(int argc, char** argv) {
    return tandrel::testing::runQuickTests<Setup>(argc, argv, "tandrel_computer_screens", QUICK_TEST_SOURCE_DIR);
}

#include "ComputerQmlTestMain.moc"
