#pragma once

#include "device/DeviceEndpoint.h"
#include "session/KnownDevice.h"
#include "session/PairingChallenge.h"
#include "session/PendingFirstConnection.h"
#include "session/SecureSession.h"
#include "session/SessionConfig.h"
#include "session/TrustedConnection.h"
#include "session/TrustedConnectionHandler.h"
#include "session/VerifiedConnection.h"
#include "store/Store.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

// Turns a first connection whose code both users confirmed into stored, mutual trust, and opens
// protocol-2 sessions to trusted devices. The only place where a first connection commits a peer.
//
// Both sides hold a pairing authorization of the store from the moment the code is shown until
// the end: forgetting that device, or closing the store, cancels whatever is in progress and the
// caller gets TrustRevoked. After each side has committed trust, the initiator's Hello tells the
// responder that the initiator has stored it, and the HelloAck tells the initiator the same of the
// responder. Trust once committed is not undone by a later failure.
namespace tandrel::session {

class TrustedDevices {
public:
    TrustedDevices() = delete;

    // The connecting side: first connection to `endpoint`, stored under `name` with the
    // endpoint's host and port; a device that was already trusted keeps the name it is stored
    // under. A blank name fails before any connection with the argument error "device name is
    // empty". With `known`, a responder whose proven key it answers yes for ends the pairing
    // with KnownDeviceReached before any code.
    static TrustedConnection pair(const device::DeviceEndpoint& endpoint, std::string_view name, store::Store& store,
                                  const CodeComparison& compare, const SessionConfig& config, std::stop_token stop = {},
                                  const KnownKey& known = nullptr);

    // The side that was connected to, after FirstConnection::respond; stores the peer under
    // handler.deviceName, with no address.
    static TrustedConnection accept(PendingFirstConnection& pending, store::Store& store,
                                    const TrustedConnectionHandler& handler, std::stop_token stop = {});

    // A trusted session that offers only version 2, through mode 4.
    static std::unique_ptr<SecureSession> open(const store::Peer& peer, const device::DeviceEndpoint& endpoint,
                                               store::Store& store, const SessionConfig& config,
                                               std::stop_token stop = {});

private:
    using Establish = std::function<VerifiedConnection(const CodeComparison& wrapped, std::stop_token stop)>;

    static TrustedConnection verify(store::Store& store,
                                    const std::function<std::string(const device::DeviceIdentity&)>& name,
                                    const std::optional<device::DeviceEndpoint>& endpoint,
                                    const CodeComparison& compare, bool initiator, const Establish& establish,
                                    std::stop_token stop);
};

} // namespace tandrel::session
