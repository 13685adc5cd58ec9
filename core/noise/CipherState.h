#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tandrel::noise {

// A Noise CipherState over ChaChaPoly: an optional 32-byte key and the 64-bit nonce of the next
// operation. Without a key it passes bytes through unchanged.
class CipherState {
public:
    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kTagSize = 16;
    // Noise caps every message, handshake or transport, at 65,535 bytes.
    static constexpr std::size_t kMaxMessageSize = 65'535;
    // One transport message of 65,535 bytes minus the tag.
    static constexpr std::size_t kMaxPlaintextSize = kMaxMessageSize - kTagSize;
    // Noise reserves the nonce 2^64 - 1; it is never used.
    static constexpr std::uint64_t kMaxNonce = ~std::uint64_t{0};

    explicit CipherState(std::optional<std::span<const std::uint8_t>> key = std::nullopt);

    // Move-only: two copies of one key and nonce would encrypt twice under the same nonce. A
    // moved-from state has no key.
    CipherState(const CipherState&) = delete;
    CipherState& operator=(const CipherState&) = delete;
    CipherState(CipherState&& other) noexcept;
    CipherState& operator=(CipherState&& other) noexcept;
    // Wipes the key.
    ~CipherState();

    // A key that is not 32 bytes raises "cipher key must be 32 bytes" and changes nothing;
    // otherwise the key is copied (or cleared) and n returns to 0.
    void initializeKey(std::optional<std::span<const std::uint8_t>> key);

    bool hasKey() const noexcept { return hasKey_; }
    std::uint64_t n() const noexcept { return n_; }
    void setN(std::uint64_t n) noexcept { n_ = n; }

    std::vector<std::uint8_t> encryptWithAd(std::span<const std::uint8_t> ad, std::span<const std::uint8_t> plaintext);
    std::vector<std::uint8_t> decryptWithAd(std::span<const std::uint8_t> ad, std::span<const std::uint8_t> ciphertext);

    // The hot path: the same operations into a caller's buffer, which must hold the output and
    // may start at the input itself (sealing or opening in place). Returns the bytes written.
    // A failed decryption may leave the buffer zeroed.
    std::size_t encryptWithAd(std::span<const std::uint8_t> ad, std::span<const std::uint8_t> plaintext,
                              std::span<std::uint8_t> out);
    std::size_t decryptWithAd(std::span<const std::uint8_t> ad, std::span<const std::uint8_t> ciphertext,
                              std::span<std::uint8_t> out);

    // For frames sealed or opened apart from the state, several at once: takes the next `count`
    // nonces and returns the first of them; the state goes on after them. NonceExhausted when
    // they would reach the reserved nonce, and then nothing is taken.
    std::uint64_t reserveNonces(std::uint64_t count);
    // The operations above with a nonce taken by reserveNonces. They touch no state, so calls with
    // distinct nonces may run at the same time.
    std::size_t encryptAt(std::uint64_t nonce, std::span<const std::uint8_t> ad,
                          std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> out) const;
    std::size_t decryptAt(std::uint64_t nonce, std::span<const std::uint8_t> ad,
                          std::span<const std::uint8_t> ciphertext, std::span<std::uint8_t> out) const;

    // The sizes the two operations produce with the current key state.
    std::size_t encryptedSize(std::size_t plaintextSize) const noexcept {
        return plaintextSize + (hasKey_ ? kTagSize : 0);
    }

private:
    void checkNonce() const;

    std::array<std::uint8_t, kKeySize> key_{};
    bool hasKey_ = false;
    std::uint64_t n_ = 0;
};

} // namespace tandrel::noise
