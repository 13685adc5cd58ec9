/*
 * Decodes, checks, repairs, measures and cuts UTF-8, and turns bytes into hex and back. The
 * functions that read characters share next(), which moves their index by at least one byte and
 * yields U+FFFD for ill-formed input, so their loops end and agree on where characters start.
 * appendUtf8() is the way back from characters to bytes. cutUtf8() looks only at byte patterns,
 * without decoding.
 */
#include "runtime/Text.h"

#include <algorithm>

namespace tandrel::runtime {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at text[i]; advances i past it, or past the maximal ill-formed subpart.
char32_t next(std::string_view text, std::size_t& i) noexcept {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    // Read without a bounds check, so i must be below text.size().
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t length;
    char32_t c;
    // These bounds apply to the second byte only. A byte below A0 after E0, or below 90 after F0,
    // would make an overlong form; one above 8F after F4 would pass U+10FFFF.
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        c = b0 & 0x0F;
        if (b0 == 0xE0) {
            lo = 0xA0;
        } else if (b0 == 0xED) {
            hi = 0x9F; // no surrogates
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        c = b0 & 0x07;
        if (b0 == 0xF0) {
            lo = 0x90;
        } else if (b0 == 0xF4) {
            hi = 0x8F;
        }
    } else {
        // A stray continuation byte, C0, C1 or F5 to FF cannot start a character, so it is
        // replaced alone.
        ++i;
        return kReplacement;
    }
    std::size_t k = i + 1;
    for (std::size_t n = 1; n < length; ++n, ++k) {
        if (k >= text.size()) {
            i = k;
            return kReplacement;
        }
        const std::uint8_t b = byte(k);
        const std::uint8_t low = n == 1 ? lo : 0x80;
        const std::uint8_t high = n == 1 ? hi : 0xBF;
        if (b < low || b > high) {
            // The byte that does not fit stays unread, as it may start the next character: E2 82
            // 41 gives U+FFFD, then 'A'.
            i = k;
            return kReplacement;
        }
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xC0 | 0x29 = 0xE9.
        c = (c << 6) | (b & 0x3F);
    }
    i = k;
    return c;
}

} // namespace

bool isWhiteSpace(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isBlank(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size();) {
        if (!isWhiteSpace(next(text, i))) {
            return false;
        }
    }
    return true;
}

std::string_view trimWhiteSpace(std::string_view text) noexcept {
    // The start values are crossed, so blank or empty text leaves begin >= end and gives an empty
    // view. Otherwise begin stays at the first visible character and end follows the last, which
    // keeps white space between them.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        if (!isWhiteSpace(next(text, i))) {
            begin = std::min(begin, start);
            end = i;
        }
    }
    return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

bool isValidUtf8(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = next(text, i);
        // U+FFFD may also stand in the text itself, so its own encoding passes. The length alone
        // does not settle it: a cut-off F0 90 80 is ill-formed and three bytes long too.
        if (c == kReplacement && !(i - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD")) {
            return false;
        }
    }
    return true;
}

std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    // A character takes at least one byte, so this is enough for any text.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        out.push_back(next(text, i));
    }
    return out;
}

std::string sanitizeUtf8(std::string_view text) {
    std::string out;
    appendSanitizedUtf8(out, text);
    return out;
}

// c is not checked here; next() yields only values that are valid to encode.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void appendSanitizedUtf8(std::string& out, std::string_view text) {
    if (isValidUtf8(text)) {
        out.append(text);
        return;
    }
    // Measured first, so a peer's ill-formed text costs its final size once and no growth.
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = next(text, i);
        // Repair can lengthen the text: a lone FF is one byte, its U+FFFD three.
        length += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    out.reserve(out.size() + length);
    for (std::size_t i = 0; i < text.size();) {
        appendUtf8(out, next(text, i));
    }
}

std::string encodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        appendUtf8(out, c);
    }
    return out;
}

std::size_t utf16Length(std::string_view text) noexcept {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        // An ill-formed subpart counts as one unit, like the U+FFFD it decodes to.
        units += next(text, i) > 0xFFFF ? 2 : 1;
    }
    return units;
}

std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> unhex(std::string_view text) {
    // Empty text passes and gives an empty vector, not nullopt.
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]);
        const int lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        // The first digit is the high half: "7f" gives 7 << 4 | 15 = 127.
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

std::string_view cutUtf8(std::string_view text, std::size_t maxBytes) noexcept {
    if (text.size() <= maxBytes) {
        return text;
    }
    // This is the first byte left out, in range because the text is longer than maxBytes. While it
    // is a continuation byte, the cut would split a character, so it moves back to the lead byte:
    // E2 82 AC cut at 2 gives an empty view.
    std::size_t position = maxBytes;
    while (position > 0 && (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80) {
        --position;
    }
    return text.substr(0, position);
}

} // namespace tandrel::runtime
