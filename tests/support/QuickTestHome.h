#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

// For a Qt Quick test's main: HOME and the XDG directories inside `home`, so nothing the toolkit
// caches lands in the real home, and the Basic style. False when `home` could not be made.
inline bool useQuickTestHome(const QTemporaryDir& home) {
    if (!home.isValid()) {
        return false;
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
    return true;
}
