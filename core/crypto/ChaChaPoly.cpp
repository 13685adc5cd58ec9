/*
 * Checks the arguments of ChaCha20-Poly1305 calls and turns the message counter into a nonce
 * before SodiumPlatform, which checks nothing, takes over. Each method runs its size checks first,
 * then Sodium::ensureInit, then the cipher call. No counter is kept here: the caller must not
 * encrypt twice with the same key and counter, because a repeated nonce breaks both secrecy and
 * authentication.
 */
#include "crypto/ChaChaPoly.h"

#include "crypto/Sodium.h"
#include "crypto/SodiumPlatform.h"
#include "noise/NoiseException.h"
#include "runtime/Failure.h"

namespace tandrel::crypto {

namespace {

SodiumPlatform::Nonce nonceBytes(std::uint64_t counter) {
    SodiumPlatform::Nonce nonce{};
    for (std::size_t i = 0; i < 8; ++i) {
        // Lowest byte first: counter 0x0102 gives nonce[4] = 0x02 and nonce[5] = 0x01, with zeros
        // in the other ten bytes.
        nonce[4 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
    }
    return nonce;
}

void checkKey(std::span<const std::uint8_t> key) {
    if (key.size() != ChaChaPoly::kKeySize) {
        throw noise::NoiseException("ChaChaPoly key must be 32 bytes");
    }
}

// Exactly 16 bytes pass: that is the tag of an empty plaintext. Both decrypt forms later subtract
// the tag size from this length.
void checkCiphertext(std::span<const std::uint8_t> ciphertext) {
    if (ciphertext.size() < ChaChaPoly::kTagSize) {
        throw noise::NoiseException("ciphertext shorter than authentication tag");
    }
}

void checkOutput(std::span<std::uint8_t> out, std::size_t needed) {
    if (out.size() < needed) {
        throw runtime::ArgumentError("output buffer too small");
    }
}

} // namespace

std::vector<std::uint8_t> ChaChaPoly::encrypt(std::span<const std::uint8_t> key, std::uint64_t counter,
                                              std::span<const std::uint8_t> ad,
                                              std::span<const std::uint8_t> plaintext) {
    checkKey(key);
    Sodium::ensureInit();
    return SodiumPlatform::encrypt(key, nonceBytes(counter), ad, plaintext);
}

std::vector<std::uint8_t> ChaChaPoly::decrypt(std::span<const std::uint8_t> key, std::uint64_t counter,
                                              std::span<const std::uint8_t> ad,
                                              std::span<const std::uint8_t> ciphertext) {
    checkKey(key);
    checkCiphertext(ciphertext);
    Sodium::ensureInit();
    return SodiumPlatform::decrypt(key, nonceBytes(counter), ad, ciphertext);
}

std::size_t ChaChaPoly::encrypt(std::span<const std::uint8_t> key, std::uint64_t counter,
                                std::span<const std::uint8_t> ad, std::span<const std::uint8_t> plaintext,
                                std::span<std::uint8_t> out) {
    checkKey(key);
    checkOutput(out, plaintext.size() + kTagSize);
    Sodium::ensureInit();
    return SodiumPlatform::encrypt(key, nonceBytes(counter), ad, plaintext, out);
}

std::size_t ChaChaPoly::decrypt(std::span<const std::uint8_t> key, std::uint64_t counter,
                                std::span<const std::uint8_t> ad, std::span<const std::uint8_t> ciphertext,
                                std::span<std::uint8_t> out) {
    checkKey(key);
    checkCiphertext(ciphertext);
    // Has to follow checkCiphertext: for a 10-byte ciphertext the unsigned 10 - 16 would wrap to a
    // huge size and blame the output buffer instead.
    checkOutput(out, ciphertext.size() - kTagSize);
    Sodium::ensureInit();
    return SodiumPlatform::decrypt(key, nonceBytes(counter), ad, ciphertext, out);
}

} // namespace tandrel::crypto
