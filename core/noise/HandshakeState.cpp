/*
 * Runs one side of a Noise handshake as a strict alternation of writeMessage and readMessage. Each
 * call checks whose turn it is, looks up the tokens of the current message and walks them in
 * order, feeding public keys and shared secrets into symmetric_, which also encrypts or decrypts
 * the fields. Both peers must mix the same values in the same order, or a later decryption fails.
 * After the last message handshakeHash can be read and split gives the transport ciphers.
 */
#include "noise/HandshakeState.h"

#include "crypto/X25519.h"
#include "noise/NoiseException.h"
#include "runtime/Failure.h"

#include <exception>

namespace tandrel::noise {

namespace {

// Noise caps every handshake message at 65,535 bytes.
constexpr std::uint64_t kMaxMessageSize = CipherState::kMaxMessageSize;

// Accepts only the keys the pattern uses, so a missing or surplus key is reported at construction
// and not in the middle of a message.
void checkArguments(Pattern pattern, bool initiator, const std::optional<KeyPair>& localStatic,
                    const std::optional<std::vector<std::uint8_t>>& remoteStatic,
                    const std::optional<std::vector<std::uint8_t>>& psk) {
    const auto fail = [](const char* message) { throw NoiseException(message); };
    if (pattern == Pattern::NNpsk0 && (!psk || psk->size() != HandshakeState::kPskSize)) {
        fail("NNpsk0 requires a 32-byte PSK");
    }
    if (pattern != Pattern::NNpsk0 && psk) {
        fail("pattern does not accept a PSK");
    }
    switch (pattern) {
    case Pattern::IK:
        if (!localStatic) {
            fail("IK requires a local static key pair");
        }
        if (initiator && (!remoteStatic || remoteStatic->size() != HandshakeState::kKeySize)) {
            fail("IK initiator requires a remote static key");
        }
        if (!initiator && remoteStatic) {
            // The key arrives in message 1 as the S token, and readMessage stores it.
            fail("IK responder learns the remote static key");
        }
        break;
    case Pattern::XX:
        if (!localStatic) {
            fail("XX requires a local static key pair");
        }
        if (remoteStatic) {
            fail("XX learns the remote static key");
        }
        break;
    case Pattern::NN:
    case Pattern::NNpsk0:
        if (localStatic || remoteStatic) {
            fail("pattern does not use static keys");
        }
        break;
    }
}

// The patterns never mix a token before its keys are known; this guards the invariant.
template <typename T> const T& known(const std::optional<T>& key) {
    if (!key) {
        throw runtime::StateError("handshake key not yet known");
    }
    return *key;
}

} // namespace

HandshakeState::HandshakeState(Pattern pattern, bool initiator, std::span<const std::uint8_t> prologue,
                               std::optional<KeyPair> localStatic,
                               std::optional<std::vector<std::uint8_t>> remoteStatic,
                               std::optional<std::vector<std::uint8_t>> psk, EphemeralGenerator generateEphemeral)
    : pattern_(pattern), initiator_(initiator), generateEphemeral_(std::move(generateEphemeral)),
      symmetric_(protocolName(pattern)), static_(std::move(localStatic)), remoteStatic_(std::move(remoteStatic)) {
    // The key is held as a SecretKey; the vector it came in is wiped however this ends.
    const crypto::WipeOnExit wiping(psk);
    // Must come before the dereferences below: it ensures that an IK initiator has remoteStatic_
    // and an IK responder has static_.
    checkArguments(pattern_, initiator_, static_, remoteStatic_, psk);
    if (psk) {
        psk_.emplace(*psk);
    }
    // Mixed even when empty, because both sides must make the same sequence of hashes. Peers with
    // different prologues get different hashes, and the first encrypted field then fails to
    // decrypt.
    symmetric_.mixHash(prologue);
    if (pattern_ == Pattern::IK) {
        // Both sides mix the same key, the responder's: the initiator holds it as the remote key,
        // the responder as its own.
        symmetric_.mixHash(initiator_ ? *remoteStatic_ : static_->publicKey());
    }
}

HandshakeState::HandshakeState(Pattern pattern, bool initiator, std::span<const std::uint8_t> prologue,
                               std::optional<KeyPair> localStatic,
                               std::optional<std::vector<std::uint8_t>> remoteStatic,
                               std::optional<std::vector<std::uint8_t>> psk)
    : HandshakeState(pattern, initiator, prologue, std::move(localStatic), std::move(remoteStatic), std::move(psk),
                     &crypto::X25519::keyPair) {}

bool HandshakeState::isComplete() const noexcept {
    // messageIndex_ counts finished messages, so IK is complete at 2 and XX at 3.
    return !failed_ && static_cast<std::size_t>(messageIndex_) == messages(pattern_).size();
}

void HandshakeState::checkTurn(Direction direction) const {
    if (failed_ || isComplete()) {
        throw NoiseException("handshake is no longer active");
    }
    // Index 0 is message 1, so the initiator sends at even indexes. At index 1 initiatorSends is
    // false, which equals initiator_ on the responder's side and gives it WRITE, while the
    // initiator gets READ.
    const bool initiatorSends = messageIndex_ % 2 == 0;
    const Direction allowed = initiatorSends == initiator_ ? Direction::WRITE : Direction::READ;
    if (direction != allowed) {
        throw NoiseException("unexpected handshake direction");
    }
}

// Predicts the size of a message without mixing anything, by following when a key would come into
// being. IK message 1 with an empty payload: E adds 32, ES makes it keyed, S adds 32 + 16, and the
// payload's tag adds 16, which makes 96. The token rules here must match those of writeMessage and
// mixToken.
std::uint64_t HandshakeState::messageSize(std::span<const Token> tokens, std::size_t payloadSize) const {
    std::uint64_t size = payloadSize;
    bool keyed = symmetric_.hasKey();
    for (Token token : tokens) {
        switch (token) {
        case Token::E:
            size += kKeySize;
            // In this pattern mixEphemeral also mixes the key, so the fields after E are
            // encrypted.
            keyed = keyed || pattern_ == Pattern::NNpsk0;
            break;
        case Token::S:
            size += kKeySize + (keyed ? CipherState::kTagSize : 0);
            break;
        case Token::EE:
        case Token::ES:
        case Token::SE:
        case Token::SS:
        case Token::PSK:
            keyed = true;
            break;
        }
    }
    return size + (keyed ? CipherState::kTagSize : 0);
}

// A failure of any kind inside a message step leaves h, ck or the cipher half-mixed (in NNpsk0
// the pre-shared key is already mixed), so the handshake is failed for good: a retry would
// diverge from the peer.
template <typename Step> std::vector<std::uint8_t> HandshakeState::runStep(Step step) {
    try {
        auto result = step();
        // Counted only once the step has succeeded; this is what passes the turn to the peer.
        ++messageIndex_;
        return result;
    } catch (...) {
        failed_ = true;
        throw;
    }
}

std::vector<std::uint8_t> HandshakeState::writeMessage(std::span<const std::uint8_t> payload) {
    checkTurn(Direction::WRITE);
    const auto tokens = messages(pattern_)[static_cast<std::size_t>(messageIndex_)];
    const auto size = messageSize(tokens, payload.size());
    // Refused before runStep, so an oversized payload does not fail the handshake and the caller
    // can try again with a smaller one.
    if (size > kMaxMessageSize) {
        throw MessageTooLarge(static_cast<std::int64_t>(size));
    }
    return runStep([&] {
        std::vector<std::uint8_t> message;
        message.reserve(static_cast<std::size_t>(size));
        const auto append = [&message](std::span<const std::uint8_t> bytes) {
            message.insert(message.end(), bytes.begin(), bytes.end());
        };
        for (Token token : tokens) {
            if (token == Token::E) {
                // Stored before the following tokens run, since a DH token in the same message may
                // need it, as in E, EE.
                ephemeral_.emplace(generateEphemeral_());
                mixEphemeral(ephemeral_->publicKey());
                append(ephemeral_->publicKey());
            } else if (token == Token::S) {
                // In the patterns used here a DH token comes before S, in this message or an
                // earlier one, so the 32-byte key goes out as 48 bytes.
                append(symmetric_.encryptAndHash(known(static_).publicKey()));
            } else {
                mixToken(token);
            }
        }
        // The payload comes last, under the key that all the tokens have produced. Once there is a
        // key, even an empty payload adds a 16-byte tag, by which the peer checks the whole
        // exchange so far.
        append(symmetric_.encryptAndHash(payload));
        return message;
    });
}

std::vector<std::uint8_t> HandshakeState::readMessage(std::span<const std::uint8_t> message) {
    checkTurn(Direction::READ);
    if (message.size() > kMaxMessageSize) {
        throw MessageTooLarge(static_cast<std::int64_t>(message.size()));
    }
    const auto tokens = messages(pattern_)[static_cast<std::size_t>(messageIndex_)];
    // The mirror of writeMessage: the same tokens in the same order, with fields cut from the
    // message instead of appended. From here on, any exception ends the handshake.
    return runStep([&] {
        std::size_t offset = 0;
        const auto take = [&](std::size_t length) {
            // offset never passes the message's end, so the subtraction cannot wrap. With 40 bytes
            // and offset 32, 8 are left and a request for 48 throws.
            if (message.size() - offset < length) {
                throw NoiseException("truncated handshake key");
            }
            const auto field = message.subspan(offset, length);
            offset += length;
            return field;
        };
        for (Token token : tokens) {
            if (token == Token::E) {
                const auto field = take(kKeySize);
                remoteEphemeral_.emplace(field.begin(), field.end());
                mixEphemeral(*remoteEphemeral_);
            } else if (token == Token::S) {
                // The field is 48 bytes with a key and 32 without. The result is stored at once
                // because the next token may use it, as ES does in XX message 2.
                remoteStatic_ =
                    symmetric_.decryptAndHash(take(kKeySize + (symmetric_.hasKey() ? CipherState::kTagSize : 0)));
            } else {
                mixToken(token);
            }
        }
        // What remains after the key fields is the payload, and the caller receives it decrypted.
        return symmetric_.decryptAndHash(message.subspan(offset));
    });
}

void HandshakeState::mixEphemeral(std::span<const std::uint8_t> publicKey) {
    // The sender passes its own key and the reader the one it received, so both hash the same
    // bytes.
    symmetric_.mixHash(publicKey);
    // With a pre-shared key, ephemeral keys also feed the key (the Noise psk rule).
    if (pattern_ == Pattern::NNpsk0) {
        symmetric_.mixKey(publicKey);
    }
}

// The Diffie-Hellman and pre-shared key tokens; E and S carry keys and never come here.
void HandshakeState::mixToken(Token token) {
    const auto dh = [](const std::optional<KeyPair>& own, const std::optional<std::vector<std::uint8_t>>& peer) {
        return crypto::X25519::dh(known(own).privateKey(), known(peer));
    };
    switch (token) {
    case Token::EE:
        symmetric_.mixKey(dh(ephemeral_, remoteEphemeral_).bytes());
        break;
    case Token::ES:
        // Each side combines its own private key with the peer's public one. The initiator uses
        // its ephemeral and the remote static key, the responder its static and the remote
        // ephemeral key, and both reach the same secret.
        symmetric_.mixKey((initiator_ ? dh(ephemeral_, remoteStatic_) : dh(static_, remoteEphemeral_)).bytes());
        break;
    case Token::SE:
        // The roles of ES are swapped here: the static key is now the initiator's.
        symmetric_.mixKey((initiator_ ? dh(static_, remoteEphemeral_) : dh(ephemeral_, remoteStatic_)).bytes());
        break;
    case Token::SS:
        symmetric_.mixKey(dh(static_, remoteStatic_).bytes());
        break;
    case Token::PSK:
        symmetric_.mixKeyAndHash(known(psk_).bytes());
        break;
    case Token::E:
    case Token::S:
        throw NoiseException("unexpected DH token");
    }
}

std::optional<std::vector<std::uint8_t>> HandshakeState::remoteStaticKey() const {
    // A message may have set remoteStatic_ before a later part of it failed, so the key is
    // withheld after a failure.
    if (failed_) {
        throw NoiseException("handshake has failed");
    }
    return remoteStatic_;
}

std::vector<std::uint8_t> HandshakeState::handshakeHash() const {
    // The hash changes with every message, so it is given out only when it is final and equal on
    // both sides.
    if (!isComplete()) {
        throw NoiseException("handshake is not complete");
    }
    return symmetric_.handshakeHash();
}

std::pair<CipherState, CipherState> HandshakeState::split() {
    // A second split would derive the same two keys with nonces starting at 0 again, and so repeat
    // nonces under one key.
    if (!isComplete() || splitTaken_) {
        throw NoiseException("handshake cannot be split");
    }
    auto pair = symmetric_.split();
    splitTaken_ = true;
    return pair;
}

} // namespace tandrel::noise
