#include "transfer/coordinator/CoordinatorPeers.h"

#include "device/DiscoveryTxt.h"
#include "runtime/Failure.h"

#include <cstdint>
#include <iostream>
#include <limits>

namespace tandrel::transfer {

device::DeviceIdentity identityOf(const store::Peer& peer) {
    return device::DeviceIdentity(peer.static_public);
}

device::ConnectionTarget nearbyTarget(const device::DeviceIdentity& identity) {
    return device::ConnectionTarget::Nearby("mdns:" + device::DiscoveryTxt::identityHint(identity));
}

std::optional<device::DeviceEndpoint> lastEndpoint(const store::Peer& peer) {
    if (!peer.last_host || !peer.last_port) {
        return std::nullopt;
    }
    const std::int64_t port = *peer.last_port;
    // A port beyond 32 bits must not wrap into a valid one; 0 is refused by the endpoint.
    const bool fits =
        port >= std::numeric_limits<std::int32_t>::min() && port <= std::numeric_limits<std::int32_t>::max();
    try {
        return device::DeviceEndpoint(*peer.last_host, fits ? static_cast<std::int32_t>(port) : 0);
    } catch (const runtime::ArgumentError& refused) {
        // Only a fallback: one bad stored address must not keep jobs from reloading or resuming.
        // The line names only the refusal.
        std::clog << "Tandrel skipped a stored peer address: " << refused.message() << std::endl;
        return std::nullopt;
    }
}

device::ConnectionTarget directTarget(const store::Peer& peer, const device::DeviceEndpoint& endpoint) {
    return device::ConnectionTarget::Direct(endpoint, peer.name, device::DiscoveryTxt::identityHint(identityOf(peer)));
}

} // namespace tandrel::transfer
