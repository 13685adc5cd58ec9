#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tandrel::crypto {

// Overwrites the bytes with zeros in a way the compiler cannot drop as a dead store.
void wipe(std::span<std::uint8_t> bytes) noexcept;

// Key material held for a while, wiped when it goes, however the scope holding it ends.
struct WipedBytes {
    std::vector<std::uint8_t> bytes;

    WipedBytes() = default;
    explicit WipedBytes(std::vector<std::uint8_t> value) noexcept : bytes(std::move(value)) {}
    WipedBytes(WipedBytes&&) noexcept = default;
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    ~WipedBytes() { wipe(bytes); }
};

// Each of several pieces of key material held as above, as the key derivation hands them out.
inline std::vector<WipedBytes> wipedEach(std::vector<std::vector<std::uint8_t>> values) {
    std::vector<WipedBytes> held;
    held.reserve(values.size());
    for (auto& value : values) {
        held.emplace_back(std::move(value));
    }
    return held;
}

// Wipes key material that lives elsewhere, the vector a function was handed, on every way out.
class WipeOnExit {
public:
    explicit WipeOnExit(std::vector<std::uint8_t>& bytes) noexcept : bytes_(&bytes) {}
    explicit WipeOnExit(std::optional<std::vector<std::uint8_t>>& bytes) noexcept : bytes_(bytes ? &*bytes : nullptr) {}
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;
    ~WipeOnExit() {
        if (bytes_ != nullptr) {
            wipe(*bytes_);
        }
    }

private:
    std::vector<std::uint8_t>* bytes_;
};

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
