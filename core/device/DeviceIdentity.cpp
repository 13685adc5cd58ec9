/*
 * Stores a device's public key by value and derives its hash and a shortened printable form from
 * those bytes.
 */
#include "device/DeviceIdentity.h"

#include "runtime/Failure.h"
#include "runtime/Text.h"

#include <algorithm>

namespace tandrel::device {

DeviceIdentity::DeviceIdentity(std::span<const std::uint8_t> key) {
    // Must precede the copy, which would write past the array for a longer key and leave trailing
    // zeros for a shorter one.
    if (key.size() != kKeySize) {
        throw runtime::ArgumentError("device identity must be 32 bytes");
    }
    std::copy(key.begin(), key.end(), key_.begin());
}

std::size_t DeviceIdentity::hash() const noexcept {
    // FNV-1a over every byte: test keys and crafted keys need not be random.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (std::uint8_t b : key_) {
        h = (h ^ b) * 0x100000001b3ULL;
    }
    return static_cast<std::size_t>(h);
}

std::string DeviceIdentity::toString() const {
    // Four bytes print as eight hexadecimal digits.
    return "DeviceIdentity(" + runtime::hex(std::span(key_).first(4)) + "...)";
}

std::ostream& operator<<(std::ostream& out, const DeviceIdentity& identity) { return out << identity.toString(); }

} // namespace tandrel::device
