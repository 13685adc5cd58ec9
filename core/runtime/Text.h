#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Text rules shared by every record: texts are UTF-8, character counts are UTF-16 code units,
// and "blank" is one fixed set of white space.
namespace tandrel::runtime {

// The white space of the blank rule: U+0009..U+000D, U+001C..U+0020, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000. U+0085 is not white space.
bool isWhiteSpace(char32_t c) noexcept;

// Empty, or only white space. Ill-formed bytes count as U+FFFD, which is not white space.
bool isBlank(std::string_view text) noexcept;

// `text` without the white space at either end, its other bytes as they are (ill-formed ones
// count as U+FFFD, so they stay).
std::string_view trimWhiteSpace(std::string_view text) noexcept;

bool isValidUtf8(std::string_view text) noexcept;

// Decodes UTF-8; each maximal ill-formed subpart becomes one U+FFFD (Unicode's "maximal subpart"
// practice), so decoding never fails.
std::u32string decodeUtf8(std::string_view text);

// Replaces ill-formed subparts by U+FFFD; well-formed text comes back unchanged.
std::string sanitizeUtf8(std::string_view text);
// sanitizeUtf8 onto the end of `out`, without an intermediate copy.
void appendSanitizedUtf8(std::string& out, std::string_view text);

void appendUtf8(std::string& out, char32_t c);
std::string encodeUtf8(std::u32string_view text);

// The length in UTF-16 code units (a character above U+FFFF counts two).
std::size_t utf16Length(std::string_view text) noexcept;

// The longest prefix of at most `maxBytes` bytes that does not split a character.
std::string_view cutUtf8(std::string_view text, std::size_t maxBytes) noexcept;

std::string hex(std::span<const std::uint8_t> bytes);
// Lowercase or uppercase hex digits, even length; nullopt for anything else.
std::optional<std::vector<std::uint8_t>> unhex(std::string_view text);

} // namespace tandrel::runtime
