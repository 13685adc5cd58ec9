#pragma once

namespace tandrel::device {

// The value of c as a digit of the radix (10 or 16), or -1. Like the lenient number readers of
// the link formats, this takes every Unicode decimal digit (category Nd), and for radix 16 also the
// ASCII and fullwidth letters a to f in either case.
int digitValue(char32_t c, int radix) noexcept;

// A control character of the link and name rules: U+0000..U+001F and U+007F..U+009F.
constexpr bool isControl(char32_t c) noexcept {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

} // namespace tandrel::device
