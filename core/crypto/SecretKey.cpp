/*
 * Copies 32 secret bytes into the object's own array and zeroes them on destruction, with all
 * wiping routed through SodiumPlatform.
 */
#include "crypto/SecretKey.h"

#include "crypto/SodiumPlatform.h"
#include "runtime/Failure.h"

#include <algorithm>

namespace tandrel::crypto {

void wipe(std::span<std::uint8_t> bytes) noexcept {
    SodiumPlatform::wipe(bytes);
}

SecretKey::SecretKey(std::span<const std::uint8_t> bytes) {
    // Checked before the copy, as std::copy would write past bytes_ for longer input.
    if (bytes.size() != kSize) {
        throw runtime::ArgumentError("secret key must be 32 bytes");
    }
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

SecretKey::~SecretKey() {
    wipe(bytes_);
}

} // namespace tandrel::crypto
