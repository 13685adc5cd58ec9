/*
 * Builds two matching handshake states and carries messages between them, so tests can run a
 * pattern to any point. Both sides share the prologue and, where the pattern needs one, the
 * pre-shared key, unless the options replace a part to provoke a failure. Messages alternate by
 * index, starting with the initiator at 0, and must be exchanged in that order.
 */
#pragma once

#include "crypto/X25519.h"
#include "noise/HandshakeState.h"

#include <optional>
#include <vector>

namespace tandrel::testing {

// An initiator and a responder of one pattern with fresh random keys, as the sessions set them up.
struct HandshakeParties {
    struct Options {
        // Replaces the key on the responder's side only, so the two sides disagree; unset, both
        // use the same one.
        std::optional<std::vector<std::uint8_t>> responderPsk;
        std::optional<noise::HandshakeState::EphemeralGenerator> initiatorGenerator;
    };

    HandshakeParties(noise::Pattern pattern, Options options)
        : initiatorStatic(crypto::X25519::keyPair()), responderStatic(crypto::X25519::keyPair()),
          psk(pattern == noise::Pattern::NNpsk0 ? std::optional(std::vector<std::uint8_t>(32, 0x5c)) : std::nullopt),
          initiator(make(pattern, true, options.initiatorGenerator.value_or(&crypto::X25519::keyPair), psk)),
          responder(make(pattern, false, &crypto::X25519::keyPair, options.responderPsk ? options.responderPsk : psk)) {
    }
    explicit HandshakeParties(noise::Pattern pattern) : HandshakeParties(pattern, Options{}) {}

    noise::HandshakeState& sender(std::size_t messageIndex) { return messageIndex % 2 == 0 ? initiator : responder; }
    noise::HandshakeState& receiver(std::size_t messageIndex) { return messageIndex % 2 == 0 ? responder : initiator; }

    // Runs the next message across with the given payload and returns the bytes sent.
    std::vector<std::uint8_t> exchange(std::size_t messageIndex, std::span<const std::uint8_t> payload = {}) {
        // An index out of turn is not caught here; the handshake state itself refuses the
        // direction.
        auto message = sender(messageIndex).writeMessage(payload);
        receiver(messageIndex).readMessage(message);
        return message;
    }

    // The key pairs and the pre-shared key must stay declared above the handshake states. Members
    // are initialised in declaration order, and make() reads the key pairs while building the
    // states.
    KeyPair initiatorStatic;
    KeyPair responderStatic;
    std::optional<std::vector<std::uint8_t>> psk;
    noise::HandshakeState initiator;
    noise::HandshakeState responder;

private:
    noise::HandshakeState make(noise::Pattern pattern, bool isInitiator,
                               noise::HandshakeState::EphemeralGenerator generator,
                               std::optional<std::vector<std::uint8_t>> key) const {
        const std::vector<std::uint8_t> prologue{'t', 'n', 'd'};
        std::optional<KeyPair> localStatic;
        std::optional<std::vector<std::uint8_t>> remoteStatic;
        // The NN patterns refuse static keys, so they get none.
        if (pattern == noise::Pattern::IK || pattern == noise::Pattern::XX) {
            localStatic = isInitiator ? initiatorStatic : responderStatic;
        }
        // Only the IK initiator knows its peer's key in advance; the constructor refuses one for
        // the IK responder and for both XX sides.
        if (pattern == noise::Pattern::IK && isInitiator) {
            remoteStatic = responderStatic.publicKey();
        }
        return noise::HandshakeState(pattern, isInitiator, prologue, std::move(localStatic), std::move(remoteStatic),
                                     std::move(key), std::move(generator));
    }
};

inline constexpr noise::Pattern kAllPatterns[] = {noise::Pattern::NN, noise::Pattern::NNpsk0, noise::Pattern::IK,
                                                  noise::Pattern::XX};

} // namespace tandrel::testing
