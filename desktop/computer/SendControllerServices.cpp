/*
 * Fills the service struct with the desktop's implementations, mostly as small functions that
 * SendController calls when it needs a value. Settings, environment and clock are therefore read
 * at the time of each call, not when the struct is built. The caller still has to add discovery
 * and the scanner before handing it over.
 */
#include "desktop/computer/SendControllerServices.h"

#include "desktop/services/IosPaths.h"
#include "desktop/services/MainThread.h"
#include "desktop/services/SystemDeviceName.h"
#include "desktop/services/UserDefaults.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "platform/xdg/XdgDirectories.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <chrono>
#include <cstdlib>

namespace tandrel::ios {

SendControllerServices desktopSendControllerServices() {
    SendControllerServices services;
    services.stateDirectory = iosStateDirectory();
    // Pictures and Videos, where the app's own gallery saves received photos and videos.
    services.photoLibrary = std::make_shared<platform::FolderPhotoLibrary>(
        platform::userDirectory("PICTURES", "Pictures"),
        std::vector<std::filesystem::path>{platform::userDirectory("VIDEOS", "Videos")});
    services.openSettingsPage = [](std::function<void(bool)> done) {
        // A desktop has no per-app settings page; the folder of the app's settings is the nearest.
        const QString folder = QFileInfo(standardUserDefaults()->fileName()).absolutePath();
        const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        // Posted instead of called in place, so the answer comes through the main thread's queue.
        postToMain([done = std::move(done), opened] { done(opened); });
    };
    services.deviceName = [] { return systemDeviceName(); };
    services.userDefaults = standardUserDefaults;
    services.environment = [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        // A variable set to nothing gives an empty string, not none.
        return value == nullptr ? std::nullopt : std::optional<std::string>(value);
    };
    services.nowMs = [] {
        // Wall time, fit for a date to show; durations in a send use the steady clock.
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    return services;
}

} // namespace tandrel::ios
