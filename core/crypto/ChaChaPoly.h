#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tandrel::crypto {

// ChaCha20-Poly1305 (IETF, 12-byte nonce) with the nonce built from a 64-bit counter as Noise
// defines it for ChaChaPoly: 4 zero bytes, then the counter little-endian.
class ChaChaPoly {
public:
    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kTagSize = 16;

    static std::vector<std::uint8_t> encrypt(std::span<const std::uint8_t> key, std::uint64_t counter,
                                             std::span<const std::uint8_t> ad, std::span<const std::uint8_t> plaintext);
    static std::vector<std::uint8_t> decrypt(std::span<const std::uint8_t> key, std::uint64_t counter,
                                             std::span<const std::uint8_t> ad,
                                             std::span<const std::uint8_t> ciphertext);

    // The same into the caller's buffer, which must hold the output (plaintext + 16, or
    // ciphertext - 16 bytes) and may start at the input itself. Returns the bytes written.
    static std::size_t encrypt(std::span<const std::uint8_t> key, std::uint64_t counter,
                               std::span<const std::uint8_t> ad, std::span<const std::uint8_t> plaintext,
                               std::span<std::uint8_t> out);
    static std::size_t decrypt(std::span<const std::uint8_t> key, std::uint64_t counter,
                               std::span<const std::uint8_t> ad, std::span<const std::uint8_t> ciphertext,
                               std::span<std::uint8_t> out);
};

} // namespace tandrel::crypto
