#pragma once

#include <string>

// The machine's name as its user knows it, the desktop's counterpart of a phone's device name:
// what the ready marker names and what the device is called until the user names it in the app.
namespace tandrel::ios {

// "PRETTY_HOSTNAME" of `machineInfo` (systemd's machine information), without its quotes, when it
// is not blank; else the host name.
std::string systemDeviceName(const std::string& machineInfo = "/etc/machine-info");

} // namespace tandrel::ios
