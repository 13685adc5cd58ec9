#pragma once

#include "CoordinatorSupport.h"
#include "FakeConnections.h"

#include "device/DiscoveryTxt.h"
#include "session/StoreTrust.h"
#include "session/TrustedConnection.h"

#include <gtest/gtest.h>

#include <future>

namespace tandrel::transfer::test {

// One coordinator over a real store in a temporary directory, scripted connections, content in
// memory, sinks in memory and a manual clock.
class CoordinatorFixture : public ::testing::Test {
protected:
    void TearDown() override {
        if (coordinator) {
            coordinator->close();
        }
    }

    DefaultTransferCoordinator& start() {
        coordinator = std::make_unique<DefaultTransferCoordinator>(
            me.store, connections, content, [] { return std::string("/memory"); }, sinks.factory(), clock);
        coordinator->ready();
        return *coordinator;
    }

    // A new coordinator over the same store, as after a restart of the stack.
    DefaultTransferCoordinator& restart() {
        coordinator->close();
        retired.push_back(std::move(coordinator));
        return start();
    }

    // A trusted peer whose key is `fill` repeated.
    store::Peer trust(std::uint8_t fill, std::optional<std::string> host = std::nullopt,
                      std::optional<std::int32_t> port = std::nullopt) {
        return me.store->upsertPeer(identity(fill).staticPublic(), "Telefon", host, port);
    }

    static device::ConnectionTarget nearby(std::uint8_t fill) {
        return device::ConnectionTarget::Nearby("mdns:" + device::DiscoveryTxt::identityHint(identity(fill)));
    }

    // A trusted connection from `from` whose far end the test scripts; the coordinator serves it
    // on a thread of its own until the far end goes; `served` holds how that call ended.
    struct Incoming {
        std::future<void> served; // first, so the far end goes before it is waited for
        std::unique_ptr<session::SecureSession> farEnd;
    };
    // `trust` binds the near end, the store's trust in `from` when none is given.
    Incoming incoming(const store::Peer& from, session::TrustAuthorizer trust = nullptr) {
        auto pair = session::testing::sessionPair();
        pair.responder->bindTrust(trust ? trust : session::storeTrust(*me.store, from));
        auto connection =
            std::make_shared<session::TrustedConnection>(session::TrustedConnection{std::move(pair.responder), from});
        auto* serving = coordinator.get();
        Incoming made;
        made.served =
            std::async(std::launch::async, [serving, connection] { serving->receive(std::move(*connection)); });
        made.farEnd = std::move(pair.initiator);
        return made;
    }

    // The send's stored row, by its transfer id and peer.
    std::optional<store::Transfer_job> row(const std::string& transferId, std::uint8_t fill,
                                           TransferDirection direction = TransferDirection::SEND) {
        return me.store->transfers().find(identity(fill), direction, transferId);
    }

    session::testing::Device me;
    std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>(1'000'000);
    std::shared_ptr<FakeConnections> connections = std::make_shared<FakeConnections>();
    std::shared_ptr<MemoryContent> content = std::make_shared<MemoryContent>();
    SinkBank sinks;
    std::vector<std::unique_ptr<DefaultTransferCoordinator>> retired;
    std::unique_ptr<DefaultTransferCoordinator> coordinator;
};

} // namespace tandrel::transfer::test
