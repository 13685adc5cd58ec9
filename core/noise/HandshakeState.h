#pragma once

#include "crypto/KeyPair.h"
#include "noise/CipherState.h"
#include "noise/Pattern.h"
#include "noise/SymmetricState.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tandrel::noise {

// One Noise handshake with X25519, ChaChaPoly and BLAKE2b. One explicit state: running until the
// last message, then complete (one split allowed); a failure inside a message step is final.
class HandshakeState {
public:
    using EphemeralGenerator = std::function<KeyPair()>;

    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kPskSize = 32;

    HandshakeState(Pattern pattern, bool initiator, std::span<const std::uint8_t> prologue,
                   std::optional<KeyPair> localStatic, std::optional<std::vector<std::uint8_t>> remoteStatic,
                   std::optional<std::vector<std::uint8_t>> psk, EphemeralGenerator generateEphemeral);
    // Ephemeral keys from X25519::keyPair.
    HandshakeState(Pattern pattern, bool initiator, std::span<const std::uint8_t> prologue = {},
                   std::optional<KeyPair> localStatic = std::nullopt,
                   std::optional<std::vector<std::uint8_t>> remoteStatic = std::nullopt,
                   std::optional<std::vector<std::uint8_t>> psk = std::nullopt);

    std::vector<std::uint8_t> writeMessage(std::span<const std::uint8_t> payload = {});
    std::vector<std::uint8_t> readMessage(std::span<const std::uint8_t> message);

    Pattern pattern() const noexcept { return pattern_; }
    bool initiator() const noexcept { return initiator_; }
    bool isComplete() const noexcept;

    // The peer's static public key once given or read; "handshake has failed" after a failure.
    std::optional<std::vector<std::uint8_t>> remoteStaticKey() const;
    // h, 64 bytes; only once complete.
    std::vector<std::uint8_t> handshakeHash() const;
    // The transport pair, initiator-to-responder first; once, after completion.
    std::pair<CipherState, CipherState> split();

private:
    enum class Direction { WRITE, READ };

    void checkTurn(Direction direction) const;
    std::uint64_t messageSize(std::span<const Token> tokens, std::size_t payloadSize) const;
    void mixEphemeral(std::span<const std::uint8_t> publicKey);
    void mixToken(Token token);
    template <typename Step> std::vector<std::uint8_t> runStep(Step step);

    Pattern pattern_;
    bool initiator_;
    EphemeralGenerator generateEphemeral_;
    SymmetricState symmetric_;
    std::optional<KeyPair> static_;
    std::optional<crypto::SecretKey> psk_;
    std::optional<std::vector<std::uint8_t>> remoteStatic_;
    std::optional<KeyPair> ephemeral_;
    std::optional<std::vector<std::uint8_t>> remoteEphemeral_;
    std::int32_t messageIndex_ = 0;
    bool failed_ = false;
    bool splitTaken_ = false;
};

} // namespace tandrel::noise
