#pragma once

#include "runtime/Text.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::testing {

// Bytes from hex digits; spaces and newlines are ignored so published vectors read as printed.
inline std::vector<std::uint8_t> fromHex(std::string_view text) {
    std::string digits;
    for (char c : text) {
        if (c != ' ' && c != '\n') {
            digits.push_back(c);
        }
    }
    auto bytes = runtime::unhex(digits);
    if (!bytes) {
        throw std::invalid_argument("bad hex in test data");
    }
    return *bytes;
}

inline std::vector<std::uint8_t> ascii(std::string_view text) {
    return {text.begin(), text.end()};
}

} // namespace tandrel::testing
