#pragma once

#include "device/ConnectionTarget.h"
#include "device/DeviceDirectory.h"
#include "device/DiscoveryRecord.h"
#include "session/KnownDevice.h"
#include "session/PairingChallenge.h"
#include "session/SecureSession.h"
#include "session/SessionConfig.h"
#include "store/Store.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

// The one way the general mode reaches another device as the initiator. A target becomes a name,
// an identity hint, the protocol versions it offers and its endpoints; the hint and the versions
// are checked before any connection, then the endpoints are tried one after another. Only a plain
// connection failure moves on to the next endpoint: a refusal, a remote error, revoked trust, a
// failed code comparison, a changed identity or a Noise failure ends the operation, and so does
// any failure once a pairing has shown its code. Holds nothing besides its constructor arguments.
namespace tandrel::session {

class DeviceConnections {
public:
    // Endpoints beyond these are ignored: a device that lists more is not worth a longer wait.
    static constexpr std::size_t kMaxEndpoints = 8;

    DeviceConnections(std::shared_ptr<device::DeviceDirectory> directory, std::shared_ptr<store::Store> store,
                      std::string localName, SessionConfig config = SessionConfig());

    // Pairs with the target's device: by its pairing link, or by a first connection whose code
    // `compare` puts before the user. Returns the stored trusted peer. With `known`, a first
    // connection that reaches a device whose proven key it answers yes for ends before any code
    // with KnownDeviceReached, and no other endpoint is tried.
    store::Peer pair(const device::ConnectionTarget& target, const CodeComparison& compare, std::stop_token stop = {},
                     const KnownKey& known = nullptr);

    // A trusted session to `peer`, found through `target`: version 2 (mode 4) when the device
    // offers it, else version 1 (mode 2). The endpoint that worked becomes the peer's remembered
    // address. The caller owns the session.
    std::unique_ptr<SecureSession> open(const store::Peer& peer, const device::ConnectionTarget& target,
                                        std::stop_token stop = {});

private:
    struct Resolved {
        std::string name;
        std::optional<std::string> hint;
        std::set<std::int32_t> versions;
        device::EndpointList endpoints;
        // The name is what the device announces, not what a link or the user gave.
        bool announced = false;
        bool operator==(const Resolved&) const = default;
    };

    Resolved resolve(const device::ConnectionTarget& target, const std::stop_token& stop);

    template <class Result>
    Result attempt(const device::EndpointList& endpoints, const std::function<bool()>& canRetry,
                   const std::function<Result(const device::DeviceEndpoint&)>& tryEndpoint);

    const std::shared_ptr<device::DeviceDirectory> directory_;
    const std::shared_ptr<store::Store> store_;
    const std::string localName_;
    const SessionConfig config_;
};

} // namespace tandrel::session
