/*
 * Forwards pairing and opening to one shared DeviceConnections, adding no checks or state, so
 * results and exceptions reach the coordinator as they are.
 */
#pragma once

#include "session/DeviceConnections.h"
#include "transfer/coordinator/TransferConnections.h"

#include <memory>

namespace tandrel::transfer {

// The coordinator's connections over the device's DeviceConnections, unchanged.
class DefaultTransferConnections final : public TransferConnections {
public:
    explicit DefaultTransferConnections(std::shared_ptr<session::DeviceConnections> connections)
        : connections_(std::move(connections)) {}

    store::Peer pair(const device::ConnectionTarget& target, const session::CodeComparison& compare,
                     const session::KnownKey& known, std::stop_token stop) override {
        // The stop token comes before the known key here, the reverse of this method's own order.
        return connections_->pair(target, compare, std::move(stop), known);
    }
    std::unique_ptr<session::SecureSession> open(const store::Peer& peer, const device::ConnectionTarget& target,
                                                 std::stop_token stop) override {
        return connections_->open(peer, target, std::move(stop));
    }

private:
    // Shared ownership keeps the connections alive as long as this object; the calls dereference
    // it unchecked, so it must not be null.
    std::shared_ptr<session::DeviceConnections> connections_;
};

} // namespace tandrel::transfer
