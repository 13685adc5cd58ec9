#pragma once

#include "core/session/DeviceStack.h"
#include "core/session/SecuredLink.h"

#include "crypto/X25519.h"
#include "session/StoreTrust.h"
#include "transfer/stream/ApprovedTransfer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace tandrel::transfer::test {

// A trusted protocol-2 session over loopback whose far end a test scripts message by message.
// The near end is bound to the store's trust in the scripted peer, so grants can be built on it.
class ScriptedLink {
public:
    ScriptedLink()
        : peerKey_(crypto::X25519::keyPair()), peer_(device.store->upsertPeer(peerKey_.publicKey(), "Eş")),
          sessions_(session::testing::sessionPair()), local(std::move(sessions_.responder)),
          remote(std::move(sessions_.initiator)) {
        local->bindTrust(session::storeTrust(*device.store, peer_));
    }

    device::DeviceIdentity peer() const { return device::DeviceIdentity(peerKey_.publicKey()); }

    ApprovedTransfer grant(TransferDirection direction, const TransferManifest& manifest) {
        return ApprovedTransfer(peer(), direction, manifest,
                                direction == TransferDirection::RECEIVE ? std::optional<std::string>("/Alınanlar")
                                                                        : std::nullopt,
                                local, [this] { return live.load(); });
    }

    // The next message from the near end, which must be a T.
    template <class T> std::shared_ptr<const T> expect() {
        auto message = std::dynamic_pointer_cast<const T>(remote->receive());
        EXPECT_TRUE(message) << "unexpected message type";
        return message;
    }

    session::testing::Device device;
    std::atomic<bool> live{true};

private:
    KeyPair peerKey_;
    store::Peer peer_;
    session::testing::SessionPair sessions_;

public:
    std::shared_ptr<session::SecureSession> local;
    std::unique_ptr<session::SecureSession> remote;
};

} // namespace tandrel::transfer::test
