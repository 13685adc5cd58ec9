#pragma once

#include "device/DeviceIdentity.h"
#include "transfer/model/TransferDirection.h"
#include "transfer/model/TransferManifest.h"

#include <cstdint>
#include <string_view>

namespace tandrel::transfer {

// What the store checks of a transfer's grant when it records the approval: whose it is, which
// way it goes, the trust epoch it was granted in, and whether it still holds for a manifest.
// The grant itself lives with the data phase; the store sees only this.
class TransferApproval {
public:
    virtual const device::DeviceIdentity& remoteIdentity() const noexcept = 0;
    virtual TransferDirection direction() const noexcept = 0;
    virtual std::int64_t trustEpoch() const noexcept = 0;
    virtual void validate(const device::DeviceIdentity& identity, const TransferManifest& manifest) const = 0;
    // Fails as validate does while the grant no longer holds; otherwise whether it is for this
    // identity and the manifest of this transfer id and binding digest, as the store keeps them, so
    // that a stored manifest is checked without being read back whole.
    virtual bool liveFor(const device::DeviceIdentity& identity, std::string_view transferId,
                         std::string_view manifestDigest) const = 0;

protected:
    TransferApproval() = default;
    TransferApproval(const TransferApproval&) = default;
    TransferApproval(TransferApproval&&) = default;
    TransferApproval& operator=(const TransferApproval&) = default;
    TransferApproval& operator=(TransferApproval&&) = default;
    ~TransferApproval() = default;
};

} // namespace tandrel::transfer
