/*
 * Decides from three environment variables whether a window could open, and supplies the message
 * for when it could not; it tests only that one is non-empty and connects to nothing, so
 * QT_QPA_PLATFORM=offscreen counts even without a display.
 */
#include "TandrelShare/ShareDisplay.h"

namespace tandrel::share {

bool windowPlatformAvailable(const std::function<QByteArray(const char* name)>& environment) {
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
        if (!environment(name).isEmpty()) {
            return true;
        }
    }
    return false;
}

QString noWindowMessage() {
    return QStringLiteral("tandrel-share: paylaşım bir pencerede hazırlanır, ancak açılabilecek bir ekran yok "
                          "(DISPLAY ya da WAYLAND_DISPLAY tanımlı değil). Bir masaüstü oturumunda yeniden deneyin.\n");
}

} // namespace tandrel::share
