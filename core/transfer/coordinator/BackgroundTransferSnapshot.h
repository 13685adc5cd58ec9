#pragma once

#include "device/DeviceIdentity.h"
#include "transfer/coordinator/BackgroundTransferPermission.h"

#include <unordered_set>
#include <vector>

namespace tandrel::transfer {

// What a background checkpoint hands to the next coordinator: which device took it, and which
// jobs may resume by themselves, in the order the coordinator knew them. Kept in memory only.
class BackgroundTransferSnapshot {
public:
    BackgroundTransferSnapshot(device::DeviceIdentity identity, std::vector<BackgroundTransferPermission> permissions)
        : identity_(identity), permissions_(std::move(permissions)) {}

    const device::DeviceIdentity& identity() const noexcept { return identity_; }
    const std::vector<BackgroundTransferPermission>& permissions() const noexcept { return permissions_; }

    bool hasTransfers() const noexcept { return !permissions_.empty(); }
    // Each permission's peer once.
    std::unordered_set<device::DeviceIdentity> peers() const {
        std::unordered_set<device::DeviceIdentity> all;
        for (const auto& permission : permissions_) {
            all.insert(permission.peer());
        }
        return all;
    }

private:
    device::DeviceIdentity identity_;
    std::vector<BackgroundTransferPermission> permissions_;
};

} // namespace tandrel::transfer
