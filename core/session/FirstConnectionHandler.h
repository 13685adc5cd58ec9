#pragma once

#include "session/PairingChallenge.h"
#include "session/VerifiedConnection.h"

#include <functional>
#include <stop_token>

namespace tandrel::session {

// Serves first connections that are verified without storing any trust.
struct FirstConnectionHandler {
    CodeComparison compare;
    // Gets the verified connection; the listener closes its session when this returns.
    std::function<void(VerifiedConnection& connection, std::stop_token stop)> onVerified;
};

} // namespace tandrel::session
