/*
 * Creates X25519 key pairs and computes shared secrets, initialising libsodium before each use.
 * Key lengths are checked here because SodiumPlatform passes on bare pointers.
 */
#include "crypto/X25519.h"

#include "crypto/Sodium.h"
#include "crypto/SodiumPlatform.h"
#include "noise/NoiseException.h"

namespace tandrel::crypto {

KeyPair X25519::keyPair() {
    Sodium::ensureInit();
    return SodiumPlatform::keyPair();
}

SecretKey X25519::dh(std::span<const std::uint8_t> privateKey, std::span<const std::uint8_t> publicKey) {
    if (privateKey.size() != KeyPair::kKeySize || publicKey.size() != KeyPair::kKeySize) {
        throw noise::NoiseException("X25519 key must be 32 bytes");
    }
    Sodium::ensureInit();
    auto shared = SodiumPlatform::scalarMult(privateKey, publicKey);
    // Constant-time all-zero test: OR every byte together.
    std::uint8_t any = 0;
    // There is no early exit, so the time does not depend on where a non-zero byte sits. One 0x01
    // among 32 bytes leaves any at 1.
    for (std::uint8_t b : shared.bytes()) {
        any |= b;
    }
    if (any == 0) {
        throw noise::NoiseException("invalid X25519 shared secret");
    }
    return shared;
}

} // namespace tandrel::crypto
