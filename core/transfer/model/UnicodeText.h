#pragma once

#include <string>
#include <string_view>

// The Unicode classes and case mappings the transfer rules speak of, from ICU.
namespace tandrel::transfer::unicode {

// General category L (Lu, Ll, Lt, Lm, Lo).
bool isLetter(char32_t c) noexcept;

// General category Nd.
bool isDigit(char32_t c) noexcept;

// General categories Zs, Zl and Zp.
bool isSpaceSeparator(char32_t c) noexcept;

// Full, locale-independent case mappings of UTF-8 text; ill-formed input becomes U+FFFD.
std::string upperCase(std::string_view text);
std::string lowerCase(std::string_view text);

} // namespace tandrel::transfer::unicode
