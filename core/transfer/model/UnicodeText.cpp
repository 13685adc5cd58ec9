/*
 * Answers character questions and changes case through ICU, converting from UTF-8 to UTF-16 and
 * back for the case mappings.
 */
#include "transfer/model/UnicodeText.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tandrel::transfer::unicode {

bool isLetter(char32_t c) noexcept {
    return u_isalpha(static_cast<UChar32>(c)) != 0;
}

bool isDigit(char32_t c) noexcept {
    return u_isdigit(static_cast<UChar32>(c)) != 0;
}

bool isSpaceSeparator(char32_t c) noexcept {
    // A tab or line feed is a control character, so it gives false, while U+0020 and U+00A0 give
    // true.
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string upperCase(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string out;
    // The root locale keeps "i" becoming "I" even on a Turkish system. The result can have more
    // characters than the input: "ß" becomes "SS".
    unicode.toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string lowerCase(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string out;
    unicode.toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

} // namespace tandrel::transfer::unicode
