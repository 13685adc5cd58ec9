#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace tandrel::device {

// A device named by its long-lived X25519 static public key. The key is copied in and copied
// out, so no holder can change another holder's identity.
class DeviceIdentity {
public:
    static constexpr std::size_t kKeySize = 32;

    explicit DeviceIdentity(std::span<const std::uint8_t> key);

    // A fresh copy of the 32 key bytes on every call.
    std::vector<std::uint8_t> staticPublic() const { return {key_.begin(), key_.end()}; }

    // Read-only view for hot paths and comparisons; never outlives the identity.
    std::span<const std::uint8_t, kKeySize> bytes() const noexcept { return key_; }

    bool operator==(const DeviceIdentity& other) const noexcept = default;

    std::size_t hash() const noexcept;

    // "DeviceIdentity(" + hex of the first 4 bytes + "...)": the key is never printed whole.
    std::string toString() const;

private:
    std::array<std::uint8_t, kKeySize> key_{};
};

std::ostream& operator<<(std::ostream& out, const DeviceIdentity& identity);

} // namespace tandrel::device

template <> struct std::hash<tandrel::device::DeviceIdentity> {
    std::size_t operator()(const tandrel::device::DeviceIdentity& identity) const noexcept { return identity.hash(); }
};
