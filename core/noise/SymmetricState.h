#pragma once

#include "noise/CipherState.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tandrel::noise {

// The Noise SymmetricState with BLAKE2b: the chaining key ck, the handshake hash h and the
// handshake's CipherState.
class SymmetricState {
public:
    static constexpr std::size_t kHashSize = 64;

    explicit SymmetricState(std::string_view protocolName);
    SymmetricState(SymmetricState&&) noexcept = default;
    SymmetricState& operator=(SymmetricState&&) noexcept = default;
    // Wipes the chaining key and the handshake hash; the cipher state wipes its key.
    ~SymmetricState();

    bool hasKey() const noexcept { return cipher_.hasKey(); }
    std::vector<std::uint8_t> handshakeHash() const { return {hash_.begin(), hash_.end()}; }

    void mixKey(std::span<const std::uint8_t> inputKeyMaterial);
    void mixHash(std::span<const std::uint8_t> data);
    void mixKeyAndHash(std::span<const std::uint8_t> inputKeyMaterial);

    std::vector<std::uint8_t> encryptAndHash(std::span<const std::uint8_t> plaintext);
    // A ciphertext that does not decrypt leaves h unchanged.
    std::vector<std::uint8_t> decryptAndHash(std::span<const std::uint8_t> ciphertext);

    // The transport pair: initiator-to-responder first, responder-to-initiator second.
    std::pair<CipherState, CipherState> split() const;

private:
    CipherState cipher_;
    std::array<std::uint8_t, kHashSize> hash_{};
    std::array<std::uint8_t, kHashSize> chainingKey_{};
};

} // namespace tandrel::noise
