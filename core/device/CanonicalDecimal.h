#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tandrel::device {

// The value of text when it is the canonical decimal form of a number from 0 to max: ASCII digits
// only, no sign, no blanks, no leading zero except a lone "0". Otherwise nullopt.
std::optional<std::int64_t> readCanonicalDecimal(std::string_view text, std::int64_t max) noexcept;

} // namespace tandrel::device
