#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Base64 of RFC 4648 section 4: the standard alphabet with "+" and "/", padded with "=".
namespace tandrel::transfer::base64 {

std::string encode(std::span<const std::uint8_t> bytes);

// Accepts only the exact form `encode` writes: whole groups of four, "=" only as padding, and
// zero spare bits. Anything else is an argument error "invalid base64 text".
std::vector<std::uint8_t> decode(std::string_view text);

} // namespace tandrel::transfer::base64
