/*
 * Computes BLAKE2b hashes and builds HMAC and the Noise HKDF on top of them. hkdf calls hmac once
 * to extract a temporary key and then once per output, and hmac runs hash512 over padded inputs.
 * Intermediate keys and inputs are held in WipedBytes, while the results are returned as plain
 * vectors that the caller has to look after.
 */
#include "crypto/Blake2b.h"

#include "crypto/SecretKey.h"
#include "crypto/Sodium.h"
#include "crypto/SodiumPlatform.h"
#include "noise/NoiseException.h"

#include <algorithm>

namespace tandrel::crypto {

namespace {

constexpr std::uint8_t kInnerPad = 0x36;
constexpr std::uint8_t kOuterPad = 0x5c;

// pad XOR key (zero-padded to one block) followed by data.
std::vector<std::uint8_t> padded(std::span<const std::uint8_t> key, std::uint8_t pad,
                                 std::span<const std::uint8_t> data) {
    // Filling with the pad first covers the zero-padded rest of the block, as 0 XOR pad is pad.
    // The key must fit in one block, which hmac ensures.
    std::vector<std::uint8_t> out(Blake2b::kBlockSize + data.size(), pad);
    for (std::size_t i = 0; i < key.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(key[i] ^ pad);
    }
    std::copy(data.begin(), data.end(), out.begin() + Blake2b::kBlockSize);
    return out;
}

} // namespace

std::vector<std::uint8_t> Blake2b::hash256(std::span<const std::uint8_t> data) {
    Sodium::ensureInit();
    return SodiumPlatform::hash(data, kHash256Size);
}

std::vector<std::uint8_t> Blake2b::hash512(std::span<const std::uint8_t> data) {
    Sodium::ensureInit();
    return SodiumPlatform::hash(data, kHash512Size);
}

std::vector<std::uint8_t> Blake2b::hmac(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    // Declared outside the if because key may point into it until the function ends.
    WipedBytes hashedKey;
    if (key.size() > kBlockSize) {
        hashedKey.bytes = hash512(key);
        key = hashedKey.bytes;
    }
    const WipedBytes innerInput{padded(key, kInnerPad, data)};
    const WipedBytes inner{hash512(innerInput.bytes)};
    const WipedBytes outerInput{padded(key, kOuterPad, inner.bytes)};
    return hash512(outerInput.bytes);
}

std::vector<std::vector<std::uint8_t>> Blake2b::hkdf(std::span<const std::uint8_t> chainingKey,
                                                     std::span<const std::uint8_t> inputKeyMaterial,
                                                     std::size_t outputs) {
    // Key material is either empty or exactly 32 bytes, and Noise asks for two or three outputs.
    if (chainingKey.size() != kHash512Size || (!inputKeyMaterial.empty() && inputKeyMaterial.size() != 32) ||
        (outputs != 2 && outputs != 3)) {
        throw noise::NoiseException("invalid Noise HKDF parameters");
    }
    const WipedBytes tempKey{hmac(chainingKey, inputKeyMaterial)};
    std::vector<std::vector<std::uint8_t>> result;
    result.reserve(outputs);
    // Room for the last output and the counter, so that no copy of an output is left unwiped.
    WipedBytes input;
    input.bytes.reserve(kHash512Size + 1);
    // The first input is the single byte 1; the second is output 1 followed by the byte 2, 65
    // bytes in all.
    for (std::size_t i = 1; i <= outputs; ++i) {
        input.bytes.push_back(static_cast<std::uint8_t>(i));
        result.push_back(hmac(tempKey.bytes, input.bytes));
        input.bytes.assign(result.back().begin(), result.back().end());
    }
    return result;
}

} // namespace tandrel::crypto
