/*
 * Forwards each ComputerMode call to the SendController given at construction. It holds just a
 * reference, so the controller must outlive it, and busy() and pairing() read the controller's
 * snapshot at the moment of the call.
 */
#include "desktop/computer/ComputerMode.h"

#include "desktop/computer/SendController.h"

namespace tandrel::ios {

void SendControllerMode::start() {
    controller_.start();
}

void SendControllerMode::startDiscovery() {
    controller_.startDiscovery();
}

void SendControllerMode::stopDiscovery() {
    controller_.stopDiscovery();
}

void SendControllerMode::handleUrl(const std::string& url) {
    controller_.handleUrl(url);
}

void SendControllerMode::pause() {
    controller_.pause();
}

void SendControllerMode::refreshLibrary() {
    controller_.refreshLibrary();
}

bool SendControllerMode::busy() const {
    return controller_.state().busy();
}

bool SendControllerMode::pairing() const {
    return controller_.state().pairing;
}

} // namespace tandrel::ios
