#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::crypto {

// Base64 of RFC 4648 over libsodium: the standard alphabet with "=" padding (section 4), or the
// URL-safe alphabet without padding (section 5) that links carry.
class Base64 {
public:
    enum class Variant { STANDARD, URL_SAFE_NO_PADDING };

    static std::string encode(std::span<const std::uint8_t> bytes, Variant variant = Variant::STANDARD);

    // Accepts only the exact form `encode` writes: no white space, the variant's padding, and zero
    // spare bits in the last character, so every byte string has exactly one text.
    static std::optional<std::vector<std::uint8_t>> decode(std::string_view text, Variant variant = Variant::STANDARD);
};

} // namespace tandrel::crypto
