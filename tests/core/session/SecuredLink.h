/*
 * Runs a Noise IK handshake between two loopback sockets and hands back the sockets with the
 * cipher states that come out of it. ikHandshake stops there, so its caller can speak raw frames
 * on either end; sessionPair goes on and moves everything into two SecureSession objects.
 */
#pragma once

#include "LoopbackPair.h"

#include "crypto/X25519.h"
#include "noise/CipherState.h"
#include "noise/HandshakeState.h"
#include "session/NoiseFrame.h"
#include "session/SecureSession.h"

#include <memory>
#include <thread>

namespace tandrel::session::testing {

// Both ends of a loopback connection after a real Noise IK handshake, before any session
// exists, so a test can put a session on one end and read raw frames on the other.
struct SecuredLink {
    std::unique_ptr<TcpSocket> initiatorSocket;
    std::unique_ptr<TcpSocket> responderSocket;
    noise::CipherState initiatorSending;
    noise::CipherState initiatorReceiving;
    noise::CipherState responderSending;
    noise::CipherState responderReceiving;
};

inline SecuredLink ikHandshake() {
    auto pair = connectLoopback();
    const auto initiatorStatic = crypto::X25519::keyPair();
    const auto responderStatic = crypto::X25519::keyPair();
    noise::HandshakeState initiator(noise::Pattern::IK, true, {}, initiatorStatic, responderStatic.publicKey());
    noise::HandshakeState responder(noise::Pattern::IK, false, {}, responderStatic);
    // Both ends take turns on this one thread, so the order is fixed: a read placed before its
    // write would block with nobody left to send.
    writeNoiseMessage(*pair.client, initiator.writeMessage());
    responder.readMessage(readNoiseMessage(*pair.server));
    writeNoiseMessage(*pair.server, responder.writeMessage());
    initiator.readMessage(readNoiseMessage(*pair.client, true));
    auto [initiatorSend, initiatorReceive] = initiator.split();
    // The first state of a split carries initiator-to-responder traffic, so the responder receives
    // with it and sends with the second. Swapped, the first frame would fail to open.
    auto [responderReceive, responderSend] = responder.split();
    return {std::move(pair.client),      std::move(pair.server),   std::move(initiatorSend),
            std::move(initiatorReceive), std::move(responderSend), std::move(responderReceive)};
}

struct SessionPair {
    std::unique_ptr<SecureSession> initiator;
    std::unique_ptr<SecureSession> responder;
};

inline SessionPair sessionPair(const SessionConfig& initiatorConfig = SessionConfig(),
                               const SessionConfig& responderConfig = SessionConfig(), std::int32_t version = 2,
                               bool pairing = false) {
    auto link = ikHandshake();
    // Both ends get the same pairing flag and version, while each has a configuration of its own.
    return {std::make_unique<SecureSession>(std::move(link.initiatorSocket), std::move(link.initiatorSending),
                                            std::move(link.initiatorReceiving), initiatorConfig, pairing, version),
            std::make_unique<SecureSession>(std::move(link.responderSocket), std::move(link.responderSending),
                                            std::move(link.responderReceiving), responderConfig, pairing, version)};
}

} // namespace tandrel::session::testing
