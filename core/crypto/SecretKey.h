#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tandrel::crypto {

// Overwrites the bytes with zeros in a way the compiler cannot drop as a dead store.
void wipe(std::span<std::uint8_t> bytes) noexcept;

// 32 bytes of secret key material (a private key, a pairing key) held inside the object, never
// on a heap that would hand them to the next allocation: every copy wipes its bytes when it is
// destroyed. It has no value comparison, so keys are never compared in variable time by accident.
class SecretKey {
public:
    static constexpr std::size_t kSize = 32;

    // "secret key must be 32 bytes" (argument error) for any other length.
    explicit SecretKey(std::span<const std::uint8_t> bytes);
    SecretKey(const SecretKey&) = default;
    SecretKey& operator=(const SecretKey&) = default;
    ~SecretKey();

    std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }

private:
    std::array<std::uint8_t, kSize> bytes_{};
};

} // namespace tandrel::crypto
