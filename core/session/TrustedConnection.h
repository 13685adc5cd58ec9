#pragma once

#include "session/SecureSession.h"
#include "store/TandrelRows.h"

#include <memory>

namespace tandrel::session {

// A protocol-version-2 session bound to a trusted peer, with its keep-alive running: the result
// of a confirmed first connection, or a trusted session the listener accepted. Whoever holds it
// owns the session and closes it.
struct TrustedConnection {
    std::unique_ptr<SecureSession> session;
    // The peer row as the store returned it when trust was committed or looked up.
    store::Peer peer;
};

} // namespace tandrel::session
