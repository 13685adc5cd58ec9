/*
 * Hands work to the Qt application object's thread, and tells whether the caller is on it.
 */
#include "desktop/services/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace tandrel::ios {

void postToMain(std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    // Queued even from the main thread, so the work never runs inside this call.
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

bool onMainThread() noexcept {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

} // namespace tandrel::ios
