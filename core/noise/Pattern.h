#pragma once

#include "noise/Token.h"

#include <span>
#include <string>
#include <string_view>

namespace tandrel::noise {

// The four handshake patterns the sessions speak. Odd-numbered messages go from the initiator to
// the responder, even-numbered ones back.
enum class Pattern { NN, NNpsk0, IK, XX };

std::string_view patternName(Pattern pattern) noexcept;

// "Noise_" + name + "_25519_ChaChaPoly_BLAKE2b".
std::string protocolName(Pattern pattern);

// The token list of every message, message 1 first.
std::span<const std::span<const Token>> messages(Pattern pattern) noexcept;

} // namespace tandrel::noise
