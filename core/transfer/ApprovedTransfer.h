#pragma once

#include "device/DeviceIdentity.h"
#include "transfer/TransferDirection.h"
#include "transfer/TransferManifest.h"
#include "wire/TransferBinding.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tandrel::session {
class SecureSession;
}

namespace tandrel::transfer {

// A new manifest built from the given one's transfer id, root ids and entries, with every check
// run again: a holder's own copy, sharing nothing with the manifest it was given.
TransferManifest snapshot(const TransferManifest& manifest);

// The grant of one accepted transfer: the remote device, the direction, the exact manifest
// (through its binding), the receive destination, the trust epoch in force when it was granted
// and the trusted session it runs over. It stays live while the admission's slot holds it and
// the session still trusts the same device.
class ApprovedTransfer final {
public:
    // True while the admission's single transfer slot still holds this transfer.
    using Live = std::function<bool()>;

    // Reads the trust epoch from the session once; fails as the session's trustedEpoch does
    // (TrustRevoked among others), and then no grant exists.
    ApprovedTransfer(device::DeviceIdentity remoteIdentity, TransferDirection direction,
                     const TransferManifest& manifest, std::optional<std::string> destination,
                     std::shared_ptr<session::SecureSession> session, Live live);

    const device::DeviceIdentity& remoteIdentity() const noexcept { return remoteIdentity_; }
    TransferDirection direction() const noexcept { return direction_; }
    // Absent on a SEND grant.
    const std::optional<std::string>& destination() const noexcept { return destination_; }
    std::int64_t trustEpoch() const noexcept { return trustEpoch_; }
    // A fresh copy on every read, so no caller can change what the grant checks against.
    TransferManifest manifest() const { return snapshot(snapshot_); }

    // TransportException "transfer permission is no longer valid" when the grant is no longer
    // live or its session trusts another device, "transfer permission does not match identity or
    // manifest" for another identity or manifest. The session's own failures pass unchanged.
    void validate(const device::DeviceIdentity& identity, const TransferManifest& manifest) const;

private:
    void checkLive() const;

    device::DeviceIdentity remoteIdentity_;
    TransferDirection direction_;
    std::optional<std::string> destination_;
    std::shared_ptr<session::SecureSession> session_;
    Live live_;
    std::int64_t trustEpoch_;
    TransferManifest snapshot_;
    wire::TransferBinding binding_;
};

} // namespace tandrel::transfer
