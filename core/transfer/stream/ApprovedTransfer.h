#pragma once

#include "device/DeviceIdentity.h"
#include "runtime/OneShot.h"
#include "transfer/model/TransferApproval.h"
#include "transfer/model/TransferDirection.h"
#include "transfer/model/TransferEntry.h"
#include "transfer/model/TransferManifest.h"
#include "transfer/stream/ManifestSnapshot.h"
#include "wire/MessageChannel.h"
#include "wire/Msg.h"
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

// The grant of one accepted transfer: the remote device, the direction, the exact manifest
// (through its binding), the receive destination, the trust epoch in force when it was granted
// and the trusted session it runs over. It stays live while the admission's slot holds it and
// the session still trusts the same device.
//
// Its channel lets through only the messages this transfer may carry, in the direction they may
// travel, and only while the grant is live. Copies share one grant: one channel, one read lock,
// one pending first message.
class ApprovedTransfer final : public TransferApproval {
public:
    // True while the admission's single transfer slot still holds this transfer.
    using Live = std::function<bool()>;
    // A read of the session that was already under way when the grant was built: the message,
    // or the read's failure.
    using PendingMessage = runtime::OneShot<std::shared_ptr<const wire::Msg>>;

    // Reads the trust epoch from the session once; fails as the session's trustedEpoch does
    // (closed, not of protocol version 2, TrustRevoked), and then no grant exists. `first`, when
    // given, is what the first receive on the channel returns.
    ApprovedTransfer(device::DeviceIdentity remoteIdentity, TransferDirection direction,
                     const TransferManifest& manifest, std::optional<std::string> destination,
                     std::shared_ptr<session::SecureSession> session, Live live,
                     std::shared_ptr<PendingMessage> first = nullptr);

    const device::DeviceIdentity& remoteIdentity() const noexcept override;
    TransferDirection direction() const noexcept override;
    // Absent on a SEND grant.
    const std::optional<std::string>& destination() const noexcept;
    std::int64_t trustEpoch() const noexcept override;
    // A fresh copy on every read, so no caller can change what the grant checks against.
    TransferManifest manifest() const;

    // The checked channel; refusals are TransportExceptions with fixed texts, or TransferCancelled
    // for a TransferCancel of this transfer (which is then never sent).
    wire::MessageChannel& channel() const noexcept;

    // TransportException "transfer permission is no longer valid" when the grant is no longer
    // live or its session trusts another device, "transfer permission does not match identity or
    // manifest" for another identity or manifest. The session's own failures pass unchanged.
    void validate(const device::DeviceIdentity& identity, const TransferManifest& manifest) const override;
    bool liveFor(const device::DeviceIdentity& identity, std::string_view transferId,
                 std::string_view manifestDigest) const override;
    // The same check for data that arrived through the grant's channel and is stored after it:
    // a connection that has ended since does not refuse it, a revoked trust still does.
    void validateArrived(const device::DeviceIdentity& identity, const TransferManifest& manifest) const;

private:
    class Grant;

    std::shared_ptr<Grant> grant_;
};

} // namespace tandrel::transfer
