#pragma once

#include "device/DeviceIdentity.h"
#include "session/SecureSession.h"

#include <memory>

namespace tandrel::session {

// A first connection whose short code both users confirmed: a protocol-version-2 session with its
// keep-alive running, and the key the peer proved. The holder owns the session and closes it.
struct VerifiedConnection {
    std::unique_ptr<SecureSession> session;
    device::DeviceIdentity remoteIdentity;
};

} // namespace tandrel::session
