/*
 * Encrypts and decrypts Noise messages with ChaChaPoly under one key and a counting nonce, or
 * copies the bytes unchanged while no key is set. The vector overloads size a buffer and hand over
 * to the span overloads, which check size, key and nonce, run the cipher and only then advance n_.
 * For work outside that order, reserveNonces takes a range from the same counter, and encryptAt
 * and decryptAt use those numbers without changing the state.
 */
#include "noise/CipherState.h"

#include "crypto/ChaChaPoly.h"
#include "crypto/SecretKey.h"
#include "noise/NoiseException.h"
#include "runtime/Failure.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tandrel::noise {

namespace {

// The size is that of the whole message, tag included: with a key, 65,519 plaintext bytes make
// 65,535 and pass, while 65,520 make 65,536 and throw.
void checkMessageSize(std::uint64_t size) {
    if (size > CipherState::kMaxMessageSize) {
        throw MessageTooLarge(static_cast<std::int64_t>(size));
    }
}

// Without a key the bytes pass through; the output may be the input itself.
std::size_t passThrough(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    if (out.size() < in.size()) {
        throw runtime::ArgumentError("output buffer too small");
    }
    // memmove allows overlapping ranges; an input that already starts at the output needs no copy.
    if (!in.empty() && in.data() != out.data()) {
        std::memmove(out.data(), in.data(), in.size());
    }
    return in.size();
}

} // namespace

CipherState::CipherState(std::optional<std::span<const std::uint8_t>> key) {
    initializeKey(key);
}

CipherState::CipherState(CipherState&& other) noexcept
    : key_(other.key_), hasKey_(std::exchange(other.hasKey_, false)), n_(std::exchange(other.n_, 0)) {
    // Copying the array leaves the source's bytes in place, so they are wiped separately.
    crypto::wipe(other.key_);
}

CipherState& CipherState::operator=(CipherState&& other) noexcept {
    // Without this test, assigning a state to itself would wipe its own key.
    if (this != &other) {
        key_ = other.key_;
        hasKey_ = std::exchange(other.hasKey_, false);
        n_ = std::exchange(other.n_, 0);
        crypto::wipe(other.key_);
    }
    return *this;
}

CipherState::~CipherState() {
    crypto::wipe(key_);
}

void CipherState::initializeKey(std::optional<std::span<const std::uint8_t>> key) {
    // Checked before any write, so a bad key leaves the old key and nonce in use.
    if (key && key->size() != kKeySize) {
        throw NoiseException("cipher key must be 32 bytes");
    }
    if (key) {
        std::copy(key->begin(), key->end(), key_.begin());
    } else {
        crypto::wipe(key_);
    }
    hasKey_ = key.has_value();
    n_ = 0;
}

void CipherState::checkNonce() const {
    if (n_ == kMaxNonce) {
        throw NonceExhausted();
    }
}

std::vector<std::uint8_t> CipherState::encryptWithAd(std::span<const std::uint8_t> ad,
                                                     std::span<const std::uint8_t> plaintext) {
    checkMessageSize(encryptedSize(plaintext.size()));
    std::vector<std::uint8_t> ciphertext(encryptedSize(plaintext.size()));
    encryptWithAd(ad, plaintext, ciphertext);
    return ciphertext;
}

std::vector<std::uint8_t> CipherState::decryptWithAd(std::span<const std::uint8_t> ad,
                                                     std::span<const std::uint8_t> ciphertext) {
    checkMessageSize(ciphertext.size());
    // A keyed ciphertext shorter than its tag is refused by the decryption itself.
    const std::size_t tag = hasKey_ ? std::min(ciphertext.size(), kTagSize) : 0;
    // The min above keeps this subtraction from wrapping: a keyed ciphertext of 10 bytes gives a
    // tag of 10 and an empty buffer.
    std::vector<std::uint8_t> plaintext(ciphertext.size() - tag);
    decryptWithAd(ad, ciphertext, plaintext);
    return plaintext;
}

std::size_t CipherState::encryptWithAd(std::span<const std::uint8_t> ad, std::span<const std::uint8_t> plaintext,
                                       std::span<std::uint8_t> out) {
    checkMessageSize(encryptedSize(plaintext.size()));
    if (!hasKey_) {
        return passThrough(plaintext, out);
    }
    checkNonce();
    const auto written = crypto::ChaChaPoly::encrypt(key_, n_, ad, plaintext, out);
    // Reached only when encrypt returned, so an exception leaves the nonce where it was.
    ++n_;
    return written;
}

std::size_t CipherState::decryptWithAd(std::span<const std::uint8_t> ad, std::span<const std::uint8_t> ciphertext,
                                       std::span<std::uint8_t> out) {
    checkMessageSize(ciphertext.size());
    if (!hasKey_) {
        return passThrough(ciphertext, out);
    }
    checkNonce();
    const auto written = crypto::ChaChaPoly::decrypt(key_, n_, ad, ciphertext, out);
    // A message that fails to decrypt by throwing skips this step, so the next message is still
    // tried with the same nonce.
    ++n_;
    return written;
}

std::uint64_t CipherState::reserveNonces(std::uint64_t count) {
    // Comparing with the remaining room avoids the overflow that n_ + count could have. With n_ at
    // 2^64 - 3 the room is 2: a count of 2 takes 2^64 - 3 and 2^64 - 2, a count of 3 throws.
    if (count > kMaxNonce - n_) {
        throw NonceExhausted();
    }
    const auto first = n_;
    n_ += count;
    return first;
}

std::size_t CipherState::encryptAt(std::uint64_t nonce, std::span<const std::uint8_t> ad,
                                   std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> out) const {
    checkMessageSize(encryptedSize(plaintext.size()));
    if (!hasKey_) {
        return passThrough(plaintext, out);
    }
    return crypto::ChaChaPoly::encrypt(key_, nonce, ad, plaintext, out);
}

std::size_t CipherState::decryptAt(std::uint64_t nonce, std::span<const std::uint8_t> ad,
                                   std::span<const std::uint8_t> ciphertext, std::span<std::uint8_t> out) const {
    checkMessageSize(ciphertext.size());
    if (!hasKey_) {
        return passThrough(ciphertext, out);
    }
    return crypto::ChaChaPoly::decrypt(key_, nonce, ad, ciphertext, out);
}

} // namespace tandrel::noise
