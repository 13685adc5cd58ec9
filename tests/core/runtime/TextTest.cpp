/*
 * Checks the UTF-8 text helpers against tables of byte strings, with hex escapes spelling out each
 * non-ASCII sequence. One table drives decoding, validation and sanitizing together, so the three
 * cannot disagree about the same input. SCOPED_TRACE puts the row's name into a failure message.
 */
#include "runtime/Text.h"

#include <gtest/gtest.h>

namespace tandrel::runtime {
namespace {

TEST(Text, BlankUsesTheFixedWhiteSpaceSet) {
    struct Row {
        const char* name;
        std::string text;
        bool blank;
    };
    // The NUL row builds its string by length: converted from a plain literal it would stop at the
    // NUL and become the empty row, which is blank.
    const Row rows[] = {
        {"empty", "", true},
        {"ascii blanks", " \t\r\n\v\f", true},
        {"separators 1c-1f", "\x1c\x1d\x1e\x1f", true},
        {"no-break space", "\xc2\xa0", true},
        {"ogham, en quad, hair space", "\xe1\x9a\x80\xe2\x80\x80\xe2\x80\x8a", true},
        {"line and paragraph separators", "\xe2\x80\xa8\xe2\x80\xa9", true},
        {"narrow nbsp, math space, ideographic", "\xe2\x80\xaf\xe2\x81\x9f\xe3\x80\x80", true},
        {"next line is not white space", "\xc2\x85", false},
        {"zero width space is not white space", "\xe2\x80\x8b", false},
        {"letter", "  a ", false},
        {"nul is not white space", std::string(1, '\0'), false},
        {"ill-formed byte", "\xff", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(isBlank(row.text), row.blank);
    }
}

// Only white space goes, at either end and nowhere else; every other byte stays as it was.
TEST(Text, TrimmingDropsOnlyTheWhiteSpaceAtEitherEnd) {
    struct Row {
        const char* name;
        std::string text;
        std::string trimmed;
    };
    // The "next line" literals are split because a hex escape takes every hex digit after it, so
    // an "a" written directly behind \x85 would become part of the escape.
    const Row rows[] = {
        {"empty", "", ""},
        {"only white space", " \t\x1c\xe3\x80\x80", ""},
        {"ascii blanks", "  a b \r\n", "a b"},
        {"file separator and no-break space", "\x1c\xc2\xa0tandrel://pair?v=1\xc2\xa0", "tandrel://pair?v=1"},
        {"next line is kept",
         "\xc2\x85"
         "a\xc2\x85",
         "\xc2\x85"
         "a\xc2\x85"},
        {"ill-formed bytes are kept as they are", " \xff a \xe2\x82 ", "\xff a \xe2\x82"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(trimWhiteSpace(row.text), row.trimmed);
    }
}

TEST(Text, IllFormedUtf8BecomesOneReplacementPerMaximalSubpart) {
    struct Row {
        const char* name;
        std::string input;
        std::u32string decoded;
        bool valid;
    };
    // A sequence cut short gives one U+FFFD for its valid start: e2 82 before "z" is one. A byte
    // that cannot continue its lead is counted apart: ed allows 80 to 9f next, so ed a0 80 gives
    // three.
    const Row rows[] = {
        {"ascii", "ab", U"ab", true},
        {"two, three and four bytes", "\xc3\xa7\xe2\x82\xac\xf0\x9f\x98\x80", U"\u00e7\u20ac\U0001F600", true},
        {"literal replacement character", "\xef\xbf\xbd", U"\ufffd", true},
        {"lone continuation", "a\x80z", U"a\ufffdz", false},
        {"truncated three-byte sequence", "\xe2\x82z", U"\ufffdz", false},
        {"overlong", "\xc0\xaf", U"\ufffd\ufffd", false},
        {"surrogate", "\xed\xa0\x80", U"\ufffd\ufffd\ufffd", false},
        {"above U+10FFFF", "\xf4\x90\x80\x80", U"\ufffd\ufffd\ufffd\ufffd", false},
        {"truncated at end", "\xf0\x9f\x98", U"\ufffd", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decodeUtf8(row.input), row.decoded);
        // Validity cannot be read off the decoded text, since a correctly encoded U+FFFD is valid
        // input.
        EXPECT_EQ(isValidUtf8(row.input), row.valid);
        EXPECT_EQ(sanitizeUtf8(row.input), encodeUtf8(row.decoded));
    }
}

TEST(Text, CountsUtf16CodeUnits) {
    EXPECT_EQ(utf16Length(""), 0u);
    // Six bytes, but three code points below U+10000, so one unit each; U+1F600 below needs a
    // surrogate pair.
    EXPECT_EQ(utf16Length("a\xc3\xa7\xe2\x82\xac"), 3u);
    EXPECT_EQ(utf16Length("\xf0\x9f\x98\x80"), 2u);
}

TEST(Text, HexRoundTrips) {
    const std::vector<std::uint8_t> bytes{0x01, 0xab, 0x00, 0xff};
    EXPECT_EQ(hex(bytes), "01ab00ff");
    EXPECT_EQ(unhex("01AB00ff"), bytes);
    // An odd number of digits and a non-hex digit both give an empty optional, while upper-case
    // digits are accepted.
    EXPECT_FALSE(unhex("abc").has_value());
    EXPECT_FALSE(unhex("zz").has_value());
}

} // namespace
} // namespace tandrel::runtime
