#include "KitPresenter.h"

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
    // Nothing the toolkit caches may land in the real home.
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fputs("no temporary directory\n", stderr);
        return 1;
    }
    const QByteArray root = home.path().toUtf8();
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const QByteArray dir = root + '/' + name;
        QDir().mkpath(QString::fromUtf8(dir));
        QFile::setPermissions(QString::fromUtf8(dir),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(name, dir);
    }
    qputenv("XDG_DOCUMENTS_DIR", root + "/HOME/Documents");
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "tandrel_ui", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "QmlTestMain.moc"
