#pragma once

#include "device/ConnectionTarget.h"
#include "device/DeviceEndpoint.h"
#include "device/DeviceIdentity.h"
#include "store/TandrelRows.h"

#include <optional>

// How the coordinator names a stored peer to the connection layer.
namespace tandrel::transfer {

device::DeviceIdentity identityOf(const store::Peer& peer);

// The discovery target of a device: "mdns:" + its identity hint.
device::ConnectionTarget nearbyTarget(const device::DeviceIdentity& identity);

// The address of the peer's last successful connection, when both host and port are stored and
// the endpoint takes them; a refused one is logged and skipped.
std::optional<device::DeviceEndpoint> lastEndpoint(const store::Peer& peer);

// The peer at that address, under its stored name, bound to its identity hint.
device::ConnectionTarget directTarget(const store::Peer& peer, const device::DeviceEndpoint& endpoint);

} // namespace tandrel::transfer
