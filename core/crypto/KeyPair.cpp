#include "crypto/KeyPair.h"

#include "runtime/Failure.h"
#include "runtime/Text.h"

#include <span>
#include <utility>

namespace tandrel {

KeyPair::KeyPair(std::vector<std::uint8_t> publicKey, std::vector<std::uint8_t> privateKey) {
    if (publicKey.size() != kKeySize) {
        throw runtime::ArgumentError("publicKey must be 32 bytes, was " + std::to_string(publicKey.size()));
    }
    if (privateKey.size() != kKeySize) {
        throw runtime::ArgumentError("privateKey must be 32 bytes, was " + std::to_string(privateKey.size()));
    }
    publicKey_ = std::move(publicKey);
    privateKey_ = std::move(privateKey);
}

std::string KeyPair::toString() const {
    return "KeyPair(pub=" + runtime::hex(std::span(publicKey_).first(4)) + "...)";
}

std::ostream& operator<<(std::ostream& out, const KeyPair& keyPair) {
    return out << keyPair.toString();
}

} // namespace tandrel
