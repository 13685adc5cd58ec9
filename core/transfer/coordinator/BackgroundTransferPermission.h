#pragma once

#include "device/DeviceIdentity.h"
#include "wire/TransferBinding.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace tandrel::transfer {

// One job that may resume by itself after the background: its id, its peer, the exact transfer
// and the peer's trust epoch, in which the transfer had been approved.
class BackgroundTransferPermission {
public:
    BackgroundTransferPermission(std::string id, device::DeviceIdentity peer, wire::TransferBinding binding,
                                 std::int64_t trustEpoch)
        : id_(std::move(id)), peer_(peer), binding_(std::move(binding)), trustEpoch_(trustEpoch) {}

    const std::string& id() const noexcept { return id_; }
    const device::DeviceIdentity& peer() const noexcept { return peer_; }
    const wire::TransferBinding& binding() const noexcept { return binding_; }
    std::int64_t trustEpoch() const noexcept { return trustEpoch_; }

    bool operator==(const BackgroundTransferPermission&) const = default;
    std::size_t hash() const noexcept;

    // "BackgroundTransferPermission(id=.., peer=.., binding=.., trustEpoch=..)"; the peer in its
    // shortened form.
    std::string toString() const;

private:
    std::string id_;
    device::DeviceIdentity peer_;
    wire::TransferBinding binding_;
    std::int64_t trustEpoch_;
};

std::ostream& operator<<(std::ostream& out, const BackgroundTransferPermission& permission);

} // namespace tandrel::transfer

template <> struct std::hash<tandrel::transfer::BackgroundTransferPermission> {
    std::size_t operator()(const tandrel::transfer::BackgroundTransferPermission& permission) const noexcept {
        return permission.hash();
    }
};
