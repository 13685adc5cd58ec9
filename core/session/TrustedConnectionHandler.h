#pragma once

#include "device/DeviceIdentity.h"
#include "session/PairingChallenge.h"
#include "session/TrustedConnection.h"

#include <functional>
#include <stop_token>
#include <string>

namespace tandrel::session {

// How the application lets the listener answer first connections and trusted sessions.
struct TrustedConnectionHandler {
    // The name under which a peer that has just been verified on this device is stored; must
    // not be blank.
    std::function<std::string(const device::DeviceIdentity& identity)> deviceName;
    // Shows the code and returns the user's answer (see CodeComparison).
    CodeComparison compare;
    // Gets every trusted protocol-2 connection the listener accepts, new or already trusted, and
    // returns when done with it; the listener then closes the session.
    std::function<void(TrustedConnection& connection, std::stop_token stop)> onSession;
    // Whether first connections are taken now; unset means always. One that is not taken is
    // closed before its handshake is answered, so no code shows on either side and the other
    // device sees a refused first connection.
    std::function<bool()> takesFirstConnections = nullptr;
};

} // namespace tandrel::session
