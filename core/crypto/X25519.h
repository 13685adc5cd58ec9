#pragma once

#include "crypto/KeyPair.h"
#include "crypto/SecretKey.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tandrel::crypto {

class X25519 {
public:
    static KeyPair keyPair();

    // The 32-byte shared secret of our private key and the peer's public key, wiped when released.
    // Refuses keys that are not 32 bytes before libsodium sees them, and an all-zero result.
    static SecretKey dh(std::span<const std::uint8_t> privateKey, std::span<const std::uint8_t> publicKey);
};

} // namespace tandrel::crypto
