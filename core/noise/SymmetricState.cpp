#include "noise/SymmetricState.h"

#include "crypto/Blake2b.h"
#include "crypto/SecretKey.h"

#include <algorithm>

namespace tandrel::noise {

namespace {

std::span<const std::uint8_t> cipherKey(const std::vector<std::uint8_t>& output) {
    return std::span(output).first(CipherState::kKeySize);
}

// Outputs of the key derivation, or bytes that hold the hash: wiped on every way out.
struct Wiped {
    std::vector<std::vector<std::uint8_t>> outputs;
    ~Wiped() {
        for (auto& output : outputs) {
            crypto::wipe(output);
        }
    }
};

} // namespace

SymmetricState::SymmetricState(std::string_view protocolName) {
    const std::span name(reinterpret_cast<const std::uint8_t*>(protocolName.data()), protocolName.size());
    if (name.size() > kHashSize) {
        const auto digest = crypto::Blake2b::hash512(name);
        std::copy(digest.begin(), digest.end(), hash_.begin());
    } else {
        std::copy(name.begin(), name.end(), hash_.begin());
    }
    chainingKey_ = hash_;
}

SymmetricState::~SymmetricState() {
    crypto::wipe(chainingKey_);
    crypto::wipe(hash_);
}

void SymmetricState::mixKey(std::span<const std::uint8_t> inputKeyMaterial) {
    const Wiped derived{crypto::Blake2b::hkdf(chainingKey_, inputKeyMaterial, 2)};
    const auto& outputs = derived.outputs;
    std::copy(outputs[0].begin(), outputs[0].end(), chainingKey_.begin());
    cipher_.initializeKey(cipherKey(outputs[1]));
}

void SymmetricState::mixHash(std::span<const std::uint8_t> data) {
    Wiped held{{std::vector<std::uint8_t>(hash_.begin(), hash_.end())}};
    auto& input = held.outputs[0];
    input.insert(input.end(), data.begin(), data.end());
    held.outputs.push_back(crypto::Blake2b::hash512(input));
    std::copy(held.outputs[1].begin(), held.outputs[1].end(), hash_.begin());
}

void SymmetricState::mixKeyAndHash(std::span<const std::uint8_t> inputKeyMaterial) {
    const Wiped derived{crypto::Blake2b::hkdf(chainingKey_, inputKeyMaterial, 3)};
    const auto& outputs = derived.outputs;
    std::copy(outputs[0].begin(), outputs[0].end(), chainingKey_.begin());
    mixHash(outputs[1]);
    cipher_.initializeKey(cipherKey(outputs[2]));
}

std::vector<std::uint8_t> SymmetricState::encryptAndHash(std::span<const std::uint8_t> plaintext) {
    auto ciphertext = cipher_.encryptWithAd(hash_, plaintext);
    mixHash(ciphertext);
    return ciphertext;
}

std::vector<std::uint8_t> SymmetricState::decryptAndHash(std::span<const std::uint8_t> ciphertext) {
    auto plaintext = cipher_.decryptWithAd(hash_, ciphertext);
    mixHash(ciphertext);
    return plaintext;
}

std::pair<CipherState, CipherState> SymmetricState::split() const {
    const Wiped derived{crypto::Blake2b::hkdf(chainingKey_, {}, 2)};
    return {CipherState(cipherKey(derived.outputs[0])), CipherState(cipherKey(derived.outputs[1]))};
}

} // namespace tandrel::noise
