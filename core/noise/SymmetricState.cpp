/*
 * Keeps the chaining key, the running hash and the cipher of a handshake in step. Key material
 * replaces both the chaining key and the cipher key, and each field sent or received goes into the
 * hash. The hash is also the associated data of each encryption, so a peer that saw other messages
 * cannot decrypt.
 */
#include "noise/SymmetricState.h"

#include "crypto/Blake2b.h"
#include "crypto/SecretKey.h"

#include <algorithm>

namespace tandrel::noise {

namespace {

// Returns a view, so the output must outlive it.
std::span<const std::uint8_t> cipherKey(const std::vector<std::uint8_t>& output) {
    return std::span(output).first(CipherState::kKeySize);
}

} // namespace

SymmetricState::SymmetricState(std::string_view protocolName) {
    const std::span name(reinterpret_cast<const std::uint8_t*>(protocolName.data()), protocolName.size());
    // A name that fits is padded with zeros: the 33 bytes of the NN protocol name are followed by
    // 31 zero bytes.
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
    const auto outputs = crypto::wipedEach(crypto::Blake2b::hkdf(chainingKey_, inputKeyMaterial, 2));
    std::copy(outputs[0].bytes.begin(), outputs[0].bytes.end(), chainingKey_.begin());
    // A new key also sets the cipher's nonce back to 0.
    cipher_.initializeKey(cipherKey(outputs[1].bytes));
}

void SymmetricState::mixHash(std::span<const std::uint8_t> data) {
    crypto::WipedBytes input{std::vector<std::uint8_t>(hash_.begin(), hash_.end())};
    input.bytes.insert(input.bytes.end(), data.begin(), data.end());
    const crypto::WipedBytes digest{crypto::Blake2b::hash512(input.bytes)};
    std::copy(digest.bytes.begin(), digest.bytes.end(), hash_.begin());
}

void SymmetricState::mixKeyAndHash(std::span<const std::uint8_t> inputKeyMaterial) {
    const auto outputs = crypto::wipedEach(crypto::Blake2b::hkdf(chainingKey_, inputKeyMaterial, 3));
    std::copy(outputs[0].bytes.begin(), outputs[0].bytes.end(), chainingKey_.begin());
    mixHash(outputs[1].bytes);
    cipher_.initializeKey(cipherKey(outputs[2].bytes));
}

std::vector<std::uint8_t> SymmetricState::encryptAndHash(std::span<const std::uint8_t> plaintext) {
    auto ciphertext = cipher_.encryptWithAd(hash_, plaintext);
    // Mixed only after encrypting: the peer decrypts with the hash as it stood before this
    // ciphertext.
    mixHash(ciphertext);
    return ciphertext;
}

std::vector<std::uint8_t> SymmetricState::decryptAndHash(std::span<const std::uint8_t> ciphertext) {
    auto plaintext = cipher_.decryptWithAd(hash_, ciphertext);
    // The ciphertext is hashed, not the plaintext, to match what the sender mixed.
    mixHash(ciphertext);
    return plaintext;
}

std::pair<CipherState, CipherState> SymmetricState::split() const {
    const auto outputs = crypto::wipedEach(crypto::Blake2b::hkdf(chainingKey_, {}, 2));
    // Each CipherState copies its key before outputs is wiped on return.
    return {CipherState(cipherKey(outputs[0].bytes)), CipherState(cipherKey(outputs[1].bytes))};
}

} // namespace tandrel::noise
