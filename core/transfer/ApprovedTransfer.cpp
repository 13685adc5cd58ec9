/*
 * Ties a transfer permission to one device and one manifest when it is built, and on validation
 * tests that it is still live before comparing the caller's identity and manifest with them.
 */
#include "transfer/ApprovedTransfer.h"

#include "session/SecureSession.h"
#include "session/TransportException.h"

#include <utility>

namespace tandrel::transfer {

TransferManifest snapshot(const TransferManifest& manifest) {
    return TransferManifest(manifest.transferId(), manifest.rootIds(), manifest.entries());
}

// Members are initialised in the order the header declares them: trustEpoch_ reads session_
// because the parameter is moved from by then, and binding_ needs a finished snapshot_. Reordering
// those fields would break this.
ApprovedTransfer::ApprovedTransfer(device::DeviceIdentity remoteIdentity, TransferDirection direction,
                                   const TransferManifest& manifest, std::optional<std::string> destination,
                                   std::shared_ptr<session::SecureSession> session, Live live)
    : remoteIdentity_(std::move(remoteIdentity)), direction_(direction), destination_(std::move(destination)),
      session_(std::move(session)), live_(std::move(live)), trustEpoch_(session_->trustedEpoch()),
      snapshot_(snapshot(manifest)), binding_(wire::TransferBinding::of(snapshot_)) {}

void ApprovedTransfer::checkLive() const {
    if (!live_() || session_->trustedIdentity() != remoteIdentity_) {
        throw session::TransportException("transfer permission is no longer valid");
    }
}

void ApprovedTransfer::validate(const device::DeviceIdentity& identity, const TransferManifest& manifest) const {
    // Runs first, so an ended grant is reported as such even when the manifest differs too.
    checkLive();
    if (identity != remoteIdentity_ || wire::TransferBinding::of(manifest) != binding_) {
        throw session::TransportException("transfer permission does not match identity or manifest");
    }
}

} // namespace tandrel::transfer
