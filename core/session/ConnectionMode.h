#pragma once

#include "noise/Pattern.h"

#include <cstdint>
#include <vector>

// The connection modes. After the TCP connection is made the initiator sends one byte, the mode
// byte, and then its first Noise handshake message; both sides derive the handshake from that
// byte by the rules below, so a side that disagrees about the mode fails the handshake.
//
//   1  pairing by link       NNpsk0, the link's key, session version 1, pairing messages allowed
//   2  trusted, version 1    IK against the stored key
//   3  first connection      XX, then the short code (FirstConnection)
//   4  trusted, version 2    IK against the stored key
namespace tandrel::session {

inline constexpr std::int32_t kPairingByLinkMode = 1;
inline constexpr std::int32_t kTrustedV1Mode = 2;
inline constexpr std::int32_t kFirstConnectionMode = 3;
inline constexpr std::int32_t kTrustedV2Mode = 4;

// NNpsk0 for pairing by link, IK for every other mode an initiator opens by key.
noise::Pattern connectionPattern(std::int32_t selector) noexcept;

// The protocol version of a session opened in this mode: 2 for mode 4, 1 otherwise. (The first
// connection makes version-2 sessions of its own.)
std::int32_t connectionVersion(std::int32_t selector) noexcept;

// Only a pairing-by-link session carries PairRequest and PairAccept.
bool isPairingMode(std::int32_t selector) noexcept;

// The ASCII text "TANDREL/", the decimal digit `version`, then the mode byte itself (the low 8
// bits of `selector`).
std::vector<std::uint8_t> connectionPrologue(std::int32_t version, std::int32_t selector);

} // namespace tandrel::session
