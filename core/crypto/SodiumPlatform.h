#pragma once

#include "crypto/KeyPair.h"
#include "crypto/SecretKey.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tandrel::crypto {

// The one component that calls libsodium. It checks no arguments and never initialises the
// library by itself: the facades (Sodium, X25519, ChaChaPoly, Blake2b) do both.
class SodiumPlatform {
public:
    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kNonceSize = 12;
    static constexpr std::size_t kTagSize = 16;
    static constexpr std::size_t kStreamDigestSize = 32;

    using Nonce = std::array<std::uint8_t, kNonceSize>;

    // libsodium's incremental BLAKE2b state in memory of its own; owned by Blake2b256Stream.
    struct HashState;

    // Runs sodium_init once for the process; "Check failed." when the library is still not
    // initialised afterwards.
    static void initialize();
    static bool initialized() noexcept;

    static std::vector<std::uint8_t> randomBytes(std::size_t count);
    // sodium_memzero: kept even where the bytes are never read again.
    static void wipe(std::span<std::uint8_t> bytes) noexcept;
    static KeyPair keyPair();
    static SecretKey scalarMult(std::span<const std::uint8_t> privateKey, std::span<const std::uint8_t> publicKey);

    static std::vector<std::uint8_t> hash(std::span<const std::uint8_t> data, std::size_t outputLength);
    static HashState* createHashState();
    static void updateHashState(HashState& state, std::span<const std::uint8_t> data);
    static std::vector<std::uint8_t> finishHashState(HashState& state);
    static HashState* copyHashState(const HashState& state);
    static void releaseHashState(HashState* state) noexcept;

    // Ciphertext followed by the 16-byte tag.
    static std::vector<std::uint8_t> encrypt(std::span<const std::uint8_t> key, const Nonce& nonce,
                                             std::span<const std::uint8_t> ad, std::span<const std::uint8_t> plaintext);
    // Writes plaintext.size() + 16 bytes to out, which holds at least that many and may start
    // at the plaintext itself (in-place). Returns the bytes written.
    static std::size_t encrypt(std::span<const std::uint8_t> key, const Nonce& nonce, std::span<const std::uint8_t> ad,
                               std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> out);

    // Raises NoiseException "ChaChaPoly authentication failed" when the data does not
    // authenticate. The ciphertext holds at least the tag.
    static std::vector<std::uint8_t> decrypt(std::span<const std::uint8_t> key, const Nonce& nonce,
                                             std::span<const std::uint8_t> ad,
                                             std::span<const std::uint8_t> ciphertext);
    // Writes ciphertext.size() - 16 bytes to out (which may start at the ciphertext itself);
    // on an authentication failure libsodium zeroes that output.
    static std::size_t decrypt(std::span<const std::uint8_t> key, const Nonce& nonce, std::span<const std::uint8_t> ad,
                               std::span<const std::uint8_t> ciphertext, std::span<std::uint8_t> out);
};

// crypto_scalarmult of the private key (the scalar) and the public key (the point); raises
// NoiseException "invalid X25519 public key" when libsodium refuses (an all-zero result). The
// result is a shared secret, held where it is wiped when released.
SecretKey nativeScalarMult(std::span<const std::uint8_t> privateKey, std::span<const std::uint8_t> publicKey);

} // namespace tandrel::crypto
