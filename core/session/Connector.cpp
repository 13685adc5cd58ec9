/*
 * Dials a device as the initiator and turns the TCP connection into an encrypted session with an
 * agreed protocol version. pair and open take the same path: connect runs the handshake, negotiate
 * settles the version, and only then does the keep-alive start. Both run it under one time limit
 * and hold the session outside the timed block, so that their handlers can close a session the
 * block had already made. They differ in what proves the other side: pair relies on the link's key
 * and learns the static key afterwards, while open must already hold that key.
 */
#include "session/Connector.h"

#include "crypto/X25519.h"
#include "noise/HandshakeState.h"
#include "session/FailureChain.h"
#include "session/HandshakeTimeout.h"
#include "session/NoiseFrame.h"
#include "session/StoreTrust.h"
#include "session/TransportException.h"
#include "wire/Bye.h"
#include "wire/Error.h"
#include "wire/Hello.h"
#include "wire/HelloAck.h"
#include "wire/PairAccept.h"
#include "wire/PairRequest.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tandrel::session {
namespace {

constexpr std::array<std::int32_t, 1> kVersionOne{1};

// Called in a handler: closes the session that the failed call made, if any.
void closeAfterFailure(SecureSession* session) {
    // Null when the failure came before connect returned; the socket then closed with its owner
    // and nothing is left to do.
    if (session != nullptr) {
        closeDuringFailure(*session, std::current_exception());
    }
}

// Returns normally for any message that is not an Error, so callers must still check that the
// reply has the type they expect.
void throwIfError(const wire::Msg& reply) {
    if (const auto* error = dynamic_cast<const wire::Error*>(&reply)) {
        throw RemoteError(error->code());
    }
}

} // namespace

std::unique_ptr<SecureSession> Connector::connect(const std::string& host, std::int32_t port, store::Store& store,
                                                  const SessionConfig& config, std::int32_t selector,
                                                  std::optional<std::vector<std::uint8_t>> psk,
                                                  std::optional<std::vector<std::uint8_t>> remoteStatic,
                                                  std::stop_token stop) {
    auto socket = TcpSocket::connect(host, port, config.handshakeMs(), stop);
    // From here on the socket closes with its owner on every failure, until the session owns it.
    socket->setReadTimeout(config.handshakeMs());
    // NNpsk0 uses no static keys, so in pairing mode `local` stays empty and this device's public
    // key first travels in PairRequest, inside the encrypted session.
    std::optional<KeyPair> local;
    if (!isPairingMode(selector)) {
        local = store.identity(crypto::X25519::keyPair);
    }
    const std::int32_t version = connectionVersion(selector);
    // The prologue is mixed into the handshake hash on both sides. It contains the mode, so a
    // responder that took the connection for another mode cannot complete the handshake.
    noise::HandshakeState handshake(connectionPattern(selector), true, connectionPrologue(version, selector),
                                    std::move(local), std::move(remoteStatic), std::move(psk));
    const std::array<std::uint8_t, 1> mode{static_cast<std::uint8_t>(selector & 0xFF)};
    // Goes out before any Noise message, because the responder needs the mode to choose its
    // pattern and prologue.
    socket->writeFully(mode, stop);
    writeNoiseMessage(*socket, handshake.writeMessage(), stop);
    // Both patterns used here consist of two messages, so this read completes the handshake and
    // split may follow.
    if (!handshake.readMessage(readNoiseMessage(*socket, true, stop)).empty()) {
        throw TransportException("handshake payload must be empty");
    }
    // The first cipher is for initiator-to-responder traffic. This side is the initiator, so it
    // sends with the first and receives with the second.
    auto [sending, receiving] = handshake.split();
    return std::make_unique<SecureSession>(std::move(socket), std::move(sending), std::move(receiving), config,
                                           isPairingMode(selector), version);
}

void Connector::negotiate(SecureSession& session, std::span<const std::int32_t> versions, std::stop_token stop) {
    session.send(wire::Hello({versions.begin(), versions.end()}), stop);
    const auto reply = session.receive(stop);
    throwIfError(*reply);
    const auto* ack = dynamic_cast<const wire::HelloAck*>(reply.get());
    // The acknowledged version must be one that was offered: after an offer of {1}, an ack of 2 is
    // rejected.
    if (ack == nullptr || std::find(versions.begin(), versions.end(), ack->version()) == versions.end()) {
        session.reject(wire::ErrorCode::PROTOCOL_ERROR);
    }
}

store::Peer Connector::pair(const PairUri& uri, store::Store& store, std::string_view localName,
                            const SessionConfig& config, std::stop_token stop) {
    std::unique_ptr<SecureSession> session;
    store::Peer peer;
    try {
        peer = withHandshakeTimeout(config, stop, [&](std::stop_token limited) {
            const auto identity = store.identity(crypto::X25519::keyPair);
            session =
                connect(uri.host(), uri.port(), store, config, kPairingByLinkMode, uri.psk(), std::nullopt, limited);
            // Must come before the keep-alive and PairRequest, so that Hello is the first message
            // this side sends.
            negotiate(*session, kVersionOne, limited);
            session->startKeepAlive();
            session->send(wire::PairRequest(identity.publicKey(), std::string(localName)), limited);
            const auto reply = session->receive(limited);
            throwIfError(*reply);
            const auto* accept = dynamic_cast<const wire::PairAccept*>(reply.get());
            // The key size is checked before the store sees the key. reject must not return here,
            // since `accept` is dereferenced next.
            if (accept == nullptr || accept->staticKey().size() != device::DeviceIdentity::kKeySize) {
                session->reject(wire::ErrorCode::PROTOCOL_ERROR);
            }
            auto stored = store.upsertPeer(accept->staticKey(), accept->name(), uri.host(), uri.port());
            // Possible only now: until upsertPeer has returned there is no stored peer whose trust
            // the session could be bound to.
            session->bindTrust(storeTrust(store, stored));
            session->send(*wire::Bye::instance(), limited);
            return stored;
        });
    } catch (...) {
        closeAfterFailure(session.get());
        throw;
    }
    // Outside the try block, so a failure of this close reaches the caller as it is and does not
    // lead to a second close.
    session->close();
    return peer;
}

std::unique_ptr<SecureSession> Connector::open(const store::Peer& peer, store::Store& store,
                                               const SessionConfig& config, std::span<const std::int32_t> versions,
                                               const std::optional<device::DeviceEndpoint>& endpoint,
                                               std::int32_t selector, std::stop_token stop) {
    std::unique_ptr<SecureSession> session;
    try {
        withHandshakeTimeout(config, stop, [&](std::stop_token limited) {
            // A forgotten or stale peer fails here, before any connection.
            store.authorize(peer, [] {})->close();
            std::string host;
            std::int32_t port = 0;
            // A given endpoint replaces the remembered address completely, so a peer without a
            // stored host or port can still be opened through one.
            if (endpoint) {
                host = endpoint->host();
                port = endpoint->port();
            } else {
                if (!peer.last_host) {
                    throw TransportException("peer has no host");
                }
                // Tested before the cast below, so an absent or out-of-range stored port fails
                // here and never reaches connect.
                if (!peer.last_port || !device::validPort(*peer.last_port)) {
                    throw TransportException("peer has no valid port");
                }
                host = *peer.last_host;
                port = static_cast<std::int32_t>(*peer.last_port);
            }
            // IK needs the responder's static key in advance. Passing the stored one means that
            // only a device holding the matching private key can complete the handshake.
            session = connect(host, port, store, config, selector, std::nullopt, peer.static_public, limited);
            // Bound before negotiate, so the session is already tied to the peer's trust when the
            // first message goes out.
            session->bindTrust(storeTrust(store, peer));
            negotiate(*session, versions, limited);
            session->startKeepAlive();
        });
    } catch (...) {
        closeAfterFailure(session.get());
        throw;
    }
    return session;
}

std::unique_ptr<SecureSession> Connector::open(const store::Peer& peer, store::Store& store,
                                               const SessionConfig& config, std::stop_token stop) {
    return open(peer, store, config, kVersionOne, std::nullopt, kTrustedV1Mode, std::move(stop));
}

} // namespace tandrel::session
