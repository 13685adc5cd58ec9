/*
 * Runs the Qt Quick tests against one ShellFixture, which QML reaches as the singleton Shell of
 * Tandrel.ShellTest.
 */
#include "ShellFixture.h"
#include "support/QuickTestMain.h"

#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Tandrel_UiPlugin)

class Setup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral(":/qt/qml"));
        // The instance belongs to Setup, so its state carries over between tests until reset() is
        // called.
        qmlRegisterSingletonInstance("Tandrel.ShellTest", 1, 0, "Shell", &shell_);
    }

private:
    tandrel::ios::testing::ShellFixture shell_;
};

int main(int argc, char** argv) {
    return tandrel::testing::runQuickTests<Setup>(argc, argv, "tandrel_shell", QUICK_TEST_SOURCE_DIR);
}

#include "ShellQmlTestMain.moc"
