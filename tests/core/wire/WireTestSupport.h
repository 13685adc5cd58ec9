#pragma once

#include "runtime/Text.h"
#include "wire/WireException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::wire::test {

// Hex with optional blanks between bytes, as the examples are written.
inline std::vector<std::uint8_t> bytesOf(std::string_view spaced) {
    std::string digits;
    for (const char c : spaced) {
        if (c != ' ') {
            digits += c;
        }
    }
    auto bytes = runtime::unhex(digits);
    if (!bytes) {
        ADD_FAILURE() << "bad hex in test: " << spaced;
        return {};
    }
    return *bytes;
}

inline std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> pieces) {
    std::vector<std::uint8_t> out;
    for (const auto& piece : pieces) {
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

inline std::vector<std::uint8_t> ascii(std::string_view text) {
    return {text.begin(), text.end()};
}

// The hex lines of a data file beside the tests, comments (#) skipped.
inline std::vector<std::string> hexLines(const std::string& name) {
    std::ifstream in(std::string(TANDREL_SOURCE_DIR) + "/tests/core/wire/data/" + name);
    EXPECT_TRUE(in.good()) << name;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') {
            lines.push_back(line);
        }
    }
    return lines;
}

// Runs action and returns the WireException it raises; fails the test when it raises none.
inline WireException wireFailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const WireException& failure) {
        return failure;
    }
    ADD_FAILURE() << "no WireException";
    return WireException(ErrorCode::NO_COMMON_VERSION, "none raised");
}

} // namespace tandrel::wire::test
