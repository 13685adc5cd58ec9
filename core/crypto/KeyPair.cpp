#include "crypto/KeyPair.h"

#include <algorithm>

#include "runtime/Failure.h"
#include "runtime/Text.h"

#include <span>
#include <utility>

namespace tandrel {

namespace {

// The private key as given, checked; the vector it came in is wiped on every way out.
crypto::SecretKey held(std::vector<std::uint8_t>& privateKey, std::size_t publicSize) {
    const crypto::WipeOnExit wiping(privateKey);
    if (publicSize != KeyPair::kKeySize) {
        throw runtime::ArgumentError("publicKey must be 32 bytes, was " + std::to_string(publicSize));
    }
    if (privateKey.size() != KeyPair::kKeySize) {
        throw runtime::ArgumentError("privateKey must be 32 bytes, was " + std::to_string(privateKey.size()));
    }
    return crypto::SecretKey(privateKey);
}

} // namespace

KeyPair::KeyPair(std::vector<std::uint8_t> publicKey, std::vector<std::uint8_t> privateKey)
    : publicKey_(std::move(publicKey)), privateKey_(held(privateKey, publicKey_.size())) {}

std::string KeyPair::toString() const {
    // A moved-from pair holds no key: print what is there, never past it.
    const std::span<const std::uint8_t> key(publicKey_);
    return "KeyPair(pub=" + runtime::hex(key.first(std::min<std::size_t>(4, key.size()))) + "...)";
}

std::ostream& operator<<(std::ostream& out, const KeyPair& keyPair) {
    return out << keyPair.toString();
}

} // namespace tandrel
