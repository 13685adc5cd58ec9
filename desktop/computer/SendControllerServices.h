#pragma once

#include "device/MobileDiscoveryService.h"
#include "desktop/services/QrScanner.h"
#include "session/SessionConfig.h"
#include "transfer/files/PhotoLibrary.h"

#include <QSettings>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tandrel::ios {

// What the computer mode's controller is built from; the app gives the desktop's own, tests
// their fakes.
struct SendControllerServices {
    // Where the store lives: the state directory, created on first use.
    std::string stateDirectory;
    std::shared_ptr<transfer::PhotoLibrary> photoLibrary;
    // Browse only; the general mode has its own.
    std::unique_ptr<device::MobileDiscoveryService> discovery;
    std::shared_ptr<QrScanner> scanner;
    // Opens the app's page in the system settings; `done` comes on the main thread with whether
    // it opened.
    std::function<void(std::function<void(bool opened)> done)> openSettingsPage;
    // The name the computer is told when pairing.
    std::function<std::string()> deviceName;
    std::function<std::unique_ptr<QSettings>()> userDefaults;
    // A process environment variable, none when unset.
    std::function<std::optional<std::string>(const std::string& name)> environment;
    // The wall clock in milliseconds since the epoch: the finish time of a send.
    std::function<std::int64_t()> nowMs;
    session::SessionConfig sessionConfig;
};

// The desktop's pieces: the state directory, the photo library over the user's Pictures and
// Videos folders, the user defaults, the host name, the real environment and clock, and a
// settings page that is the folder of the app's settings file. Discovery and the scanner stay
// for the caller to set.
SendControllerServices desktopSendControllerServices();

} // namespace tandrel::ios
