/*
 * Runs the QML tests with a presenter and a general fixture registered as singletons. Setup owns
 * both and lives on main's stack, so they exist until the test run has returned. The environment
 * is prepared first, before Setup builds the fixture and before the toolkit starts.
 */
#include "KitPresenter.h"
#include "support/ProcessHome.h"
#include "ui/general/GeneralFixture.h"

#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(Tandrel_UiPlugin)

class Setup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral(":/qt/qml"));
        qmlRegisterSingletonInstance("Tandrel.UiTest", 1, 0, "Presenter", &presenter_);
        qmlRegisterSingletonInstance("Tandrel.GeneralTest", 1, 0, "Fixture", &general_);
    }

private:
    KitPresenter presenter_;
    GeneralFixture general_;
};

int main(int argc, char** argv) {
    // Nothing the toolkit caches may land in the real home.
    tandrel::testing::useProcessHome();
    // Must precede the loading of the first control, which fixes the style.
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "tandrel_ui", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "QmlTestMain.moc"
