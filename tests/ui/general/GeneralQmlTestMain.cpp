/*
 * Runs the QML tests of the general screens in a temporary home, with a GeneralFixture that they
 * reach as a singleton. The order in main matters: directories and environment first, then Setup
 * with its fixture, then the test runner, which hands each engine to Setup.
 */
#include "GeneralFixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest/quicktest.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Tandrel_UiPlugin)

class Setup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral(":/qt/qml"));
        qmlRegisterSingletonInstance("Tandrel.GeneralTest", 1, 0, "Fixture", &fixture_);
    }

private:
    GeneralFixture fixture_;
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
        // A runtime directory is expected to be open to its owner only, which is mode 0700.
        QFile::setPermissions(QString::fromUtf8(dir),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(name, dir);
    }
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    // Built after the environment is set, so the fixture inside it starts with the temporary
    // paths.
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "tandrel_general", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "GeneralQmlTestMain.moc"
