/*
 * Checks the connecting side from the checks made before any connection, through the handshake, to
 * the agreement on a protocol version. The first three tests call Connector::open with a stored
 * peer record, two of them against a listening device on the loopback address. The last one skips
 * connecting and hands negotiate a session over a finished handshake, with the test itself playing
 * the other end. Failures are compared by their type name or message text.
 */
#include "DeviceStack.h"
#include "Failures.h"
#include "RawPeer.h"
#include "SecuredLink.h"

#include "session/Connector.h"
#include "wire/Error.h"
#include "wire/Hello.h"
#include "wire/HelloAck.h"
#include "wire/TransferCancel.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>

namespace tandrel::session {
namespace {

using testing::Device;
using testing::eventually;
using testing::failureOf;
using testing::ListenerSetup;
using testing::ListeningDevice;
using testing::messageOf;
using testing::RawPeer;
using testing::TrustedHandlerScript;

TEST(ConnectorTest, OpenRefusesBeforeConnecting) {
    struct Row {
        std::string name;
        std::optional<std::string> host;
        std::optional<std::int64_t> port;
        bool forget;
        std::string failure;
    };
    // The forgotten peer has a usable address, so trust alone can refuse it. The second row lacks
    // both host and port, and its message shows which is checked first. Ports are 64-bit here so
    // that 70,000, above the TCP maximum of 65,535, reaches the check unchanged.
    const Row rows[] = {
        {"forgotten peer", "127.0.0.1", 4000, true, "device trust was revoked"},
        {"no host, checked before the port", std::nullopt, std::nullopt, false, "peer has no host"},
        {"port 0", "127.0.0.1", 0, false, "peer has no valid port"},
        {"port 70000", "127.0.0.1", 70'000, false, "peer has no valid port"},
        {"no port", "127.0.0.1", std::nullopt, false, "peer has no valid port"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Device laptop;
        Device phone;
        auto peer = laptop.store->upsertPeer(phone.identity().publicKey(), "Telefon");
        // These change the test's own copy of the record, not the store. Forgetting works the
        // other way round: the copy stays intact and the store is what tells open that trust is
        // gone.
        peer.last_host = row.host;
        peer.last_port = row.port;
        if (row.forget) {
            laptop.store->forgetPeer(phone.deviceIdentity());
        }
        EXPECT_EQ(messageOf(failureOf([&] { Connector::open(peer, *laptop.store); })), row.failure);
    }
}

TEST(ConnectorTest, AResponderWithAnotherKeyNeverYieldsASession) {
    for (const std::int32_t mode : {kTrustedV1Mode, kTrustedV2Mode}) {
        SCOPED_TRACE(mode);
        TrustedHandlerScript side;
        ListeningDevice phone(testing::trustedSetup(side));
        Device laptop;
        Device impostor;
        // The phone knows the laptop's key, so the refusal cannot come from an unknown caller.
        phone.store->upsertPeer(laptop.identity().publicKey(), "Dizüstü");
        // The laptop believes the phone's address belongs to another key.
        const auto peer = laptop.store->upsertPeer(impostor.identity().publicKey(), "Telefon");
        const std::array<std::int32_t, 1> versions{connectionVersion(mode)};
        // The phone's real endpoint is passed in, so the connection does reach a listener and the
        // wrong key is what makes the handshake fail.
        const auto failure =
            failureOf([&] { Connector::open(peer, *laptop.store, SessionConfig(), versions, phone.endpoint(), mode); });
        EXPECT_EQ(runtime::typeNameOf(failure), "HandshakeRejected");
        // The phone records its side of the failure on its own time, so the test polls for it
        // before reading the entry.
        ASSERT_TRUE(eventually([&] { return phone.errors.count() == 1; }));
        EXPECT_EQ(messageOf(phone.errors.failures()[0]), "handshake failed");
    }
}

TEST(ConnectorTest, OpenReachesTheRememberedAddressAndItsVersionOneSessionRefusesTransferControl) {
    std::promise<std::string> received;
    ListenerSetup setup;
    // The handler passes on how its receive failed, which lets the test see what reached the other
    // end.
    setup.onSession = [&](SecureSession& session, const store::Peer&, std::stop_token stop) {
        received.set_value(messageOf(failureOf([&] { session.receive(stop); })));
    };
    TrustedHandlerScript side;
    setup.trustedConnection = side.handler();
    ListeningDevice computer(std::move(setup));
    Device phone;
    computer.store->upsertPeer(phone.identity().publicKey(), "Telefon");
    const auto peer =
        phone.store->upsertPeer(computer.identity().publicKey(), "Bilgisayar", "127.0.0.1", computer.port);
    // No endpoint is given, so the address comes from the host and port stored with the peer.
    auto session = Connector::open(peer, *phone.store);
    EXPECT_EQ(session->protocolVersion(), 1);
    const wire::TransferCancel cancel(wire::TransferBinding("t-1", std::string(64, 'c')));
    // Refused before it is written.
    EXPECT_EQ(messageOf(failureOf([&] { session->send(cancel); })), "message encoding failed");
    // Zero bytes show that nothing of the refused message was sent. The session object is still
    // alive here, so its destructor is not what ended the stream.
    EXPECT_EQ(received.get_future().get(), "TCP end of stream after 0 bytes");
}

TEST(ConnectorTest, NegotiationAnswers) {
    struct Row {
        std::string name;
        std::vector<std::int32_t> offered;
        std::shared_ptr<wire::Msg> answer;
        std::string outcome;
        std::optional<wire::ErrorCode> sent;
    };
    // The last column is the Error the session must send back. A HelloAck for version 2 when {1}
    // was offered breaks the protocol and is answered with PROTOCOL_ERROR, as is a Hello in place
    // of an answer. For a remote Error the failure carries the peer's code, and no reply is read.
    const Row rows[] = {
        {"an offered version", {1}, std::make_shared<wire::HelloAck>(1), "no failure", std::nullopt},
        {"a version that was not offered",
         {1},
         std::make_shared<wire::HelloAck>(2),
         "protocol rejected: PROTOCOL_ERROR",
         wire::ErrorCode::PROTOCOL_ERROR},
        {"an Error",
         {2},
         std::make_shared<wire::Error>(wire::ErrorCode::NO_COMMON_VERSION),
         "remote error: NO_COMMON_VERSION",
         std::nullopt},
        {"another message",
         {2},
         std::make_shared<wire::Hello>(std::vector<std::int32_t>{2}),
         "protocol rejected: PROTOCOL_ERROR",
         wire::ErrorCode::PROTOCOL_ERROR},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto link = testing::ikHandshake();
        // A message that does not come fails the read after 10 seconds instead of hanging the
        // test.
        link.responderSocket->setReadTimeout(10'000);
        // The session takes over the initiator's half; the responder's half stays in link, where
        // the raw peer uses it.
        SecureSession session(std::move(link.initiatorSocket), std::move(link.initiatorSending),
                              std::move(link.initiatorReceiving), SessionConfig(), false, 1);
        RawPeer peer(*link.responderSocket, link.responderSending, link.responderReceiving);
        // negotiate blocks until its Hello is answered, so it runs on another thread while this
        // one reads the Hello and replies.
        auto negotiated = std::async(std::launch::async,
                                     [&] { return failureOf([&] { Connector::negotiate(session, row.offered); }); });
        EXPECT_EQ(*dynamic_cast<const wire::Hello*>(peer.receive().get()), wire::Hello(row.offered));
        peer.send(*row.answer);
        EXPECT_EQ(messageOf(negotiated.get()), row.outcome);
        if (row.sent) {
            const auto sent = peer.receive();
            ASSERT_NE(dynamic_cast<const wire::Error*>(sent.get()), nullptr);
            EXPECT_EQ(dynamic_cast<const wire::Error*>(sent.get())->code(), *row.sent);
        }
        if (row.sent) {
            // Nothing more follows: the session is closed.
            std::array<std::uint8_t, 1> any{};
            // Reads the socket directly, below the encryption, so even one stray byte after the
            // Error would show.
            EXPECT_EQ(runtime::typeNameOf(failureOf([&] { link.responderSocket->readFully(any); })), "EndOfStream");
        }
    }
}

} // namespace
} // namespace tandrel::session
