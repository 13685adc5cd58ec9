#pragma once

#include <string>

// The application's side of launching: the ready marker once the application object exists,
// before any window and before the transfer controller. Main thread.
namespace tandrel::ios {

class AppDelegate {
public:
    // Writes "TANDREL_READY v=1 name=" with the system's device name (`systemDeviceName`, not the
    // name the user may give the device in the app).
    static void didFinishLaunching(const std::string& systemDeviceName);
};

} // namespace tandrel::ios
