/*
 * Derives the inputs of a Noise handshake from the mode number alone, so that two sides holding
 * the same mode compute the same ones.
 */
#include "session/ConnectionMode.h"

#include <string_view>

namespace tandrel::session {

noise::Pattern connectionPattern(std::int32_t selector) noexcept {
    return selector == kPairingByLinkMode ? noise::Pattern::NNpsk0 : noise::Pattern::IK;
}

std::int32_t connectionVersion(std::int32_t selector) noexcept {
    return selector == kTrustedV2Mode ? 2 : 1;
}

bool isPairingMode(std::int32_t selector) noexcept {
    return selector == kPairingByLinkMode;
}

std::vector<std::uint8_t> connectionPrologue(std::int32_t version, std::int32_t selector) {
    constexpr std::string_view kPrefix = "TANDREL/";
    std::vector<std::uint8_t> prologue(kPrefix.begin(), kPrefix.end());
    // Makes one ASCII digit, so `version` must be 0 to 9: version 2 in mode 4 ends the prologue
    // with '2', 0x04.
    prologue.push_back(static_cast<std::uint8_t>('0' + version));
    prologue.push_back(static_cast<std::uint8_t>(selector & 0xFF));
    return prologue;
}

} // namespace tandrel::session
