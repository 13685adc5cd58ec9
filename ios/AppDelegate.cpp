/*
 * Turns the device name it is given into the ready line and emits it.
 */
#include "ios/AppDelegate.h"

#include "ios/Markers.h"

namespace tandrel::ios {

void AppDelegate::didFinishLaunching(const std::string& systemDeviceName) {
    Markers::emit(Markers::readyLine(systemDeviceName));
}

} // namespace tandrel::ios
