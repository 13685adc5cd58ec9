#pragma once

#include <cstdint>
#include <vector>

namespace tandrel::testing {

// Pre-shared keys in URL-safe Base64 without fill, as Python's base64.urlsafe_b64encode writes them.
inline constexpr const char* kCountingKeyText = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
inline constexpr const char* kOnesKeyText = "__________________________________________8";
inline constexpr const char* kSymbolsKeyText = "-_8AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

// The bytes 0, 1, .., 31: the key of kCountingKeyText.
inline std::vector<std::uint8_t> countingKey() {
    std::vector<std::uint8_t> key(32);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(i);
    }
    return key;
}

} // namespace tandrel::testing
