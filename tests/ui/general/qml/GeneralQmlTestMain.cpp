/*
 * Runs the Qt Quick tests with the bundled QML modules on the import path. Engines share the one
 * fixture held by Setup, so its state carries over until a test calls reset().
 */
#include "GeneralFixture.h"

#include "support/QuickTestMain.h"

#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Tandrel_UiPlugin)

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral(":/qt/qml"));
        qmlRegisterSingletonInstance("Tandrel.GeneralTest", 1, 0, "Fixture", &fixture_);
    }

private:
    GeneralFixture fixture_;
};

int main(int argc, char** argv) {
    return tandrel::testing::runQuickTests<Setup>(argc, argv, "tandrel_general_screen", QUICK_TEST_SOURCE_DIR);
}

#include "GeneralQmlTestMain.moc"
