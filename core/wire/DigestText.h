#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace tandrel::wire {

// The text form of a BLAKE2b-256 digest: 64 lowercase hexadecimal digits, upper case refused so
// that one digest has exactly one text.
constexpr std::size_t kDigestTextLength = 64;

constexpr bool isDigestText(std::string_view text) noexcept {
    return text.size() == kDigestTextLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace tandrel::wire
