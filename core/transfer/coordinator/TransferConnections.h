#pragma once

#include "device/ConnectionTarget.h"
#include "session/KnownDevice.h"
#include "session/PairingChallenge.h"
#include "session/SecureSession.h"
#include "store/TandrelRows.h"

#include <memory>
#include <stop_token>

namespace tandrel::transfer {

// How the coordinator reaches another device: pairing with a target that is not trusted yet, and
// opening a trusted session to a stored peer. DefaultTransferConnections does it over the
// device's connections; tests put a fake in its place.
class TransferConnections {
public:
    virtual ~TransferConnections() = default;

    // The new trusted peer once both users confirmed the code `compare` showed. With `known`, a
    // device whose proven key it answers yes for ends the first connection before any code, with
    // KnownDeviceReached.
    virtual store::Peer pair(const device::ConnectionTarget& target, const session::CodeComparison& compare,
                             const session::KnownKey& known, std::stop_token stop) = 0;
    // An open trusted session, which the caller owns and closes.
    virtual std::unique_ptr<session::SecureSession>
    open(const store::Peer& peer, const device::ConnectionTarget& target, std::stop_token stop) = 0;

protected:
    TransferConnections() = default;
    TransferConnections(const TransferConnections&) = default;
    TransferConnections& operator=(const TransferConnections&) = default;
};

} // namespace tandrel::transfer
