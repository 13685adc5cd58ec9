#pragma once

#include "crypto/SecretKey.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace tandrel {

// An X25519 key pair. It keeps the keys it is given; nothing changes them afterwards. The private
// key is a SecretKey: wiped wherever a copy of the pair ends, and the vector it came in is wiped
// as soon as it is copied. Equality is identity: the type has no value comparison, so keys are
// never compared in variable time by accident.
class KeyPair {
public:
    static constexpr std::size_t kKeySize = 32;

    KeyPair(std::vector<std::uint8_t> publicKey, std::vector<std::uint8_t> privateKey);

    const std::vector<std::uint8_t>& publicKey() const noexcept { return publicKey_; }
    std::span<const std::uint8_t> privateKey() const noexcept { return privateKey_.bytes(); }

    // "KeyPair(pub=" + hex of the first 4 public key bytes + "...)"; never the private key.
    std::string toString() const;

private:
    std::vector<std::uint8_t> publicKey_;
    crypto::SecretKey privateKey_;
};

std::ostream& operator<<(std::ostream& out, const KeyPair& keyPair);

} // namespace tandrel
