#include "crypto/Blake2b.h"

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
    std::vector<std::uint8_t> hashedKey;
    if (key.size() > kBlockSize) {
        hashedKey = hash512(key);
        key = hashedKey;
    }
    const auto inner = hash512(padded(key, kInnerPad, data));
    return hash512(padded(key, kOuterPad, inner));
}

std::vector<std::vector<std::uint8_t>> Blake2b::hkdf(std::span<const std::uint8_t> chainingKey,
                                                     std::span<const std::uint8_t> inputKeyMaterial,
                                                     std::size_t outputs) {
    if (chainingKey.size() != kHash512Size || (!inputKeyMaterial.empty() && inputKeyMaterial.size() != 32) ||
        (outputs != 2 && outputs != 3)) {
        throw noise::NoiseException("invalid Noise HKDF parameters");
    }
    const auto tempKey = hmac(chainingKey, inputKeyMaterial);
    std::vector<std::vector<std::uint8_t>> result;
    result.reserve(outputs);
    std::vector<std::uint8_t> input;
    for (std::size_t i = 1; i <= outputs; ++i) {
        input.push_back(static_cast<std::uint8_t>(i));
        result.push_back(hmac(tempKey, input));
        input = result.back();
    }
    return result;
}

} // namespace tandrel::crypto
