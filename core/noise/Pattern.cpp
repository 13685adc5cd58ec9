/*
 * Holds the handshake patterns as constant token lists, one list per message, and gives their
 * names. HandshakeState walks the same lists for writing and reading, so their order fixes the
 * order of fields and key mixing.
 */
#include "noise/Pattern.h"

namespace tandrel::noise {

namespace {

using enum Token;

// Message lists, message 1 first.
constexpr Token kNn1[] = {E};
constexpr Token kNn2[] = {E, EE};
// PSK comes first, so the payload of message 1 is already encrypted.
constexpr Token kNnpsk01[] = {PSK, E};
// ES stands before S so that the initiator's static key is sent encrypted.
constexpr Token kIk1[] = {E, ES, S, SS};
constexpr Token kIk2[] = {E, EE, SE};
constexpr Token kXx1[] = {E};
constexpr Token kXx2[] = {E, EE, S, ES};
constexpr Token kXx3[] = {S, SE};

constexpr std::span<const Token> kNN[] = {kNn1, kNn2};
constexpr std::span<const Token> kNNpsk0[] = {kNnpsk01, kNn2};
constexpr std::span<const Token> kIK[] = {kIk1, kIk2};
constexpr std::span<const Token> kXX[] = {kXx1, kXx2, kXx3};

} // namespace

std::string_view patternName(Pattern pattern) noexcept {
    switch (pattern) {
    case Pattern::NN:
        return "NN";
    case Pattern::NNpsk0:
        return "NNpsk0";
    case Pattern::IK:
        return "IK";
    case Pattern::XX:
        return "XX";
    }
    return "NN";
}

// The result seeds the handshake hash, so both peers must build exactly the same string.
std::string protocolName(Pattern pattern) {
    return "Noise_" + std::string(patternName(pattern)) + "_25519_ChaChaPoly_BLAKE2b";
}

std::span<const std::span<const Token>> messages(Pattern pattern) noexcept {
    switch (pattern) {
    case Pattern::NN:
        return kNN;
    case Pattern::NNpsk0:
        return kNNpsk0;
    case Pattern::IK:
        return kIK;
    case Pattern::XX:
        return kXX;
    }
    return kNN;
}

} // namespace tandrel::noise
