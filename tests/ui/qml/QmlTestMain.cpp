#include "KitPresenter.h"
#include "support/QuickTestHome.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest/quicktest.h>

#include <cstdio>
#include <cstdlib>

Q_IMPORT_QML_PLUGIN(Tandrel_UiPlugin)

class Setup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral(":/qt/qml"));
        qmlRegisterSingletonInstance("Tandrel.UiTest", 1, 0, "Presenter", &presenter_);
    }

private:
    KitPresenter presenter_;
};

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!useQuickTestHome(home)) {
        std::fputs("no temporary directory\n", stderr);
        return 1;
    }
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "tandrel_ui", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "QmlTestMain.moc"
