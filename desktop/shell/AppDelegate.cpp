/*
 * Builds the ready marker from the given name and emits it.
 */
#include "desktop/shell/AppDelegate.h"

#include "desktop/services/Markers.h"

namespace tandrel::ios {

void AppDelegate::didFinishLaunching(const std::string& systemDeviceName) {
    Markers::emit(Markers::readyLine(systemDeviceName));
}

} // namespace tandrel::ios
