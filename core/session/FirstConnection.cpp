/*
 * Runs the three-message XX handshake from either side and hands the result over as a
 * PendingFirstConnection, which holds the socket, both ciphers and the challenge to be confirmed.
 * connect and respond mirror each other's reads and writes, and both end in pending, which assigns
 * the ciphers by role. connect goes on to verify the code itself, while respond leaves that to its
 * caller. In both, the socket is moved out only as the last step, after the handshake messages
 * have succeeded.
 */
#include "session/FirstConnection.h"

#include "noise/HandshakeState.h"
#include "session/ConnectionMode.h"
#include "session/HandshakeTimeout.h"
#include "session/NoiseFrame.h"
#include "session/TransportException.h"
#include "session/VerificationCode.h"

#include <array>
#include <optional>
#include <span>
#include <utility>

namespace tandrel::session {
namespace {

constexpr std::int32_t kFirstConnectionVersion = 2;

void requireEmpty(std::span<const std::uint8_t> payload) {
    if (!payload.empty()) {
        throw TransportException("first connection handshake payload must be empty");
    }
}

std::unique_ptr<PendingFirstConnection> pending(std::unique_ptr<TcpSocket> socket, noise::HandshakeState& handshake,
                                                const SessionConfig& config) {
    // Both ends of one handshake hold the same hash, so their users see the same code. Two
    // separate handshakes joined in the middle would have different hashes.
    const auto code = verificationCode(handshake.handshakeHash());
    const auto remote = handshake.remoteStaticKey();
    // XX has given each side the other's static key by its last message, so a missing key means
    // that pending was called too early.
    if (!remote) {
        throw runtime::StateError("first connection peer key is unknown");
    }
    PairingChallenge challenge(code, device::DeviceIdentity(*remote));
    auto [first, second] = handshake.split();
    // The first cipher protects initiator-to-responder traffic.
    if (handshake.initiator()) {
        return std::make_unique<PendingFirstConnection>(std::move(socket), std::move(first), std::move(second),
                                                        std::move(challenge), config);
    }
    // The responder sends with the second cipher and receives with the first, the reverse of the
    // initiator. Without the swap neither side could decrypt the other.
    return std::make_unique<PendingFirstConnection>(std::move(socket), std::move(second), std::move(first),
                                                    std::move(challenge), config);
}

} // namespace

std::vector<std::uint8_t> FirstConnection::prologue() {
    return connectionPrologue(kFirstConnectionVersion, kFirstConnectionMode);
}

VerifiedConnection FirstConnection::connect(const device::DeviceEndpoint& endpoint, const KeyPair& identity,
                                            const CodeComparison& compare, const SessionConfig& config,
                                            std::int64_t confirmationMs, std::stop_token stop, const KnownKey& known) {
    auto socket = TcpSocket::connect(endpoint.host(), endpoint.port(), config.handshakeMs(), stop);
    // From here on the socket closes with its owner on every failure.
    std::optional<device::DeviceIdentity> reached;
    // The result is null exactly when `reached` is set, so `reached` must be tested before
    // `waiting` is used.
    auto waiting =
        withHandshakeTimeout(config, stop, [&](std::stop_token limited) -> std::unique_ptr<PendingFirstConnection> {
            socket->setReadTimeout(config.handshakeMs());
            noise::HandshakeState handshake(noise::Pattern::XX, true, prologue(), identity);
            const std::array<std::uint8_t, 1> mode{static_cast<std::uint8_t>(kFirstConnectionMode)};
            socket->writeFully(mode, limited);
            writeNoiseMessage(*socket, handshake.writeMessage(), limited);
            requireEmpty(handshake.readMessage(readNoiseMessage(*socket, true, limited)));
            // The second message has proven the responder's key; the third would send this device's.
            if (const auto remote = handshake.remoteStaticKey(); known && remote) {
                // `known` may be an empty function, which the condition above rules out before it
                // is called here.
                if (device::DeviceIdentity proven(*remote); known(proven)) {
                    reached = proven;
                    return nullptr;
                }
            }
            // Sends this device's static key, encrypted, and completes the handshake; the hash
            // that pending reads is final only after this.
            writeNoiseMessage(*socket, handshake.writeMessage(), limited);
            return pending(std::move(socket), handshake, config);
        });
    if (reached) {
        // The socket closes as this leaves, unanswered.
        throw KnownDeviceReached(*reached);
    }
    // Runs outside the handshake time limit and with the caller's own stop token, so that the
    // users get confirmationMs to compare the codes, not what is left of handshakeMs.
    return waiting->verify(compare, confirmationMs, std::move(stop));
}

std::unique_ptr<PendingFirstConnection> FirstConnection::respond(std::unique_ptr<TcpSocket>& socket,
                                                                 const KeyPair& identity, const SessionConfig& config,
                                                                 std::stop_token stop) {
    noise::HandshakeState handshake(noise::Pattern::XX, false, prologue(), identity);
    // The order is fixed by XX: read the initiator's ephemeral key, answer with this side's keys,
    // then read the initiator's static key.
    requireEmpty(handshake.readMessage(readNoiseMessage(*socket, false, stop)));
    writeNoiseMessage(*socket, handshake.writeMessage(), stop);
    requireEmpty(handshake.readMessage(readNoiseMessage(*socket, false, stop)));
    // `socket` is a reference to the caller's pointer. The calls above only use it, so when one of
    // them throws the caller still holds the socket; this move empties it.
    return pending(std::move(socket), handshake, config);
}

} // namespace tandrel::session
