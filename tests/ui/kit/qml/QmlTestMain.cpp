/*
 * Runs the QML tests with a KitPresenter registered as a singleton, so the tests and the
 * components they drive meet in one object.
 */
#include "KitPresenter.h"
#include "support/QuickTestMain.h"

#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Tandrel_UiPlugin)

class Setup : public QObject {
    Q_OBJECT

public slots:
    // Qt Quick Test finds this slot by its name.
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral(":/qt/qml"));
        qmlRegisterSingletonInstance("Tandrel.UiTest", 1, 0, "Presenter", &presenter_);
    }

private:
    KitPresenter presenter_;
};

int main(int argc, char** argv) {
    return tandrel::testing::runQuickTests<Setup>(argc, argv, "tandrel_ui", QUICK_TEST_SOURCE_DIR);
}

#include "QmlTestMain.moc"
