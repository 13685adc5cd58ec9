#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tandrel::session {

// The BLAKE2b handshake hash that a short code is made from.
inline constexpr std::size_t kHandshakeHashSize = 64;

// The short code both users compare after a first connection: the first 80 bits of the handshake
// hash in base 32 (digits and capitals without I, L, O and U, most significant bit first), as
// four groups of four joined by "-". A hash that is not 64 bytes fails with an argument error.
std::string verificationCode(std::span<const std::uint8_t> handshakeHash);

} // namespace tandrel::session
