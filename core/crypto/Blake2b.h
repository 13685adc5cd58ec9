#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tandrel::crypto {

// BLAKE2b as RFC 7693 defines it, unkeyed, with the digest length set to the output length
// (hash256 is not a shortened hash512). hkdf is the Noise key derivation over HMAC-BLAKE2b-512.
class Blake2b {
public:
    static constexpr std::size_t kHash256Size = 32;
    static constexpr std::size_t kHash512Size = 64;
    static constexpr std::size_t kBlockSize = 128;

    static std::vector<std::uint8_t> hash256(std::span<const std::uint8_t> data);
    static std::vector<std::uint8_t> hash512(std::span<const std::uint8_t> data);

    // RFC 2104 HMAC with BLAKE2b-512: 64 bytes.
    static std::vector<std::uint8_t> hmac(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);

    // Noise HKDF: a 64-byte chaining key, 0 or 32 bytes of input key material, 2 or 3 outputs of
    // 64 bytes each, output 1 first. What it holds on the way is wiped; the outputs are key
    // material of the caller's to wipe.
    static std::vector<std::vector<std::uint8_t>> hkdf(std::span<const std::uint8_t> chainingKey,
                                                       std::span<const std::uint8_t> inputKeyMaterial,
                                                       std::size_t outputs);
};

} // namespace tandrel::crypto
