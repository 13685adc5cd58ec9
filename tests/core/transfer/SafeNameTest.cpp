/*
 * Checks how SafeName turns an arbitrary string into one file name: which characters go or are
 * replaced, which names get a prefix, where a number is inserted and how a long result is cut.
 * Tables and byte counts pin exact results, then a sweep checks general properties over many
 * generated names. The tests share no state, so their order does not matter.
 */
#include "transfer/SafeName.h"

#include "TransferTestSupport.h"
#include "runtime/Failure.h"
#include "runtime/Text.h"

#include <gtest/gtest.h>

namespace tandrel::transfer {
namespace {

using test::expectFailure;

std::string repeat(std::string_view text, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += text;
    }
    return out;
}

// The texts are std::string so that a row can carry a NUL byte; a char pointer would end there.
struct Row {
    const char* name;
    std::string input;
    std::string expected;
};

// Reserved names match in any case and despite a trailing blank, which is gone from the result:
// "nul " gives "_nul".
TEST(SafeName, FileCases) {
    using namespace std::string_literals;
    const Row rows[] = {
        {"empty", "", "unnamed"},
        {"blanks", "   ", "unnamed"},
        {"dots", "...", "unnamed"},
        {"dropped characters only", "/\\\x01\x1f", "unnamed"},
        {"NUL only", "\0"s, "unnamed"},
        {"slash between letters", "x/y", "xy"},
        {"tab and line feed", "a\tb\nc", "abc"},
        {"NUL inside", "a\0b"s, "ab"},
        {"refused characters", "a?b:c\"d<e>f|g*h", "a_b_c_d_e_f_g_h"},
        {"DEL and above kept", "a\x7f\u00e7\u0131", "a\x7f\u00e7\u0131"},
        {"trailing dot and blank", "name. ", "name"},
        {"leading blanks stay", "  lead", "  lead"},
        {"inner dots stay", ".a..b...", ".a..b"},
        {"trailing blank after refused", "a? ", "a_"},
        {"con", "con", "_con"},
        {"Con.txt", "Con.txt", "_Con.txt"},
        {"con.tar.gz", "con.tar.gz", "_con.tar.gz"},
        {"COM1", "COM1", "_COM1"},
        {"lpt9.log", "lpt9.log", "_lpt9.log"},
        {"aux", "aux", "_aux"},
        {"prn", "PrN.doc", "_PrN.doc"},
        {"nul and a blank", "nul ", "_nul"},
        {"COM0", "COM0", "COM0"},
        {"COM10", "COM10", "COM10"},
        {"CONSOLE", "CONSOLE", "CONSOLE"},
        {"LPT and a letter", "LPTx.txt", "LPTx.txt"},
        {"reserved name after the first dot", "a.con", "a.con"},
        {"lone surrogate bytes", "a\xed\xa0\x80", "a\uFFFD\uFFFD\uFFFD"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SafeName::file(row.input), row.expected);
    }
}

// The name is made safe before the number goes in: "a/b?.txt." counts as "ab_.txt" and ends as
// "ab_ (2).txt".
TEST(SafeName, SuffixGoesBeforeTheExtension) {
    const struct {
        const char* name;
        std::string input;
        std::int32_t n;
        std::string expected;
    } rows[] = {
        {"plain", "report.pdf", 1, "report (1).pdf"},
        {"two digits", "report.pdf", 12, "report (12).pdf"},
        {"no extension", "notes", 3, "notes (3)"},
        {"leading dot only", ".bashrc", 1, ".bashrc (1)"},
        {"two dots", "archive.tar.gz", 1, "archive.tar (1).gz"},
        {"made safe first", "a/b?.txt.", 2, "ab_ (2).txt"},
        {"reserved name", "con.txt", 1, "_con (1).txt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SafeName::withSuffix(row.input, row.n), row.expected);
    }
    // Numbers start at 1; zero and below throw.
    expectFailure<runtime::ArgumentError>([] { SafeName::withSuffix("a", 0); }, "Failed requirement.");
    expectFailure<runtime::ArgumentError>([] { SafeName::withSuffix("a", -1); }, "Failed requirement.");
}

TEST(SafeName, LongNamesFitIn255BytesKeepingTheExtension) {
    const std::string ascii = repeat("a", 300) + ".txt";
    EXPECT_EQ(SafeName::file(ascii), repeat("a", 251) + ".txt");
    // The base pays for the suffix: 255 bytes less 4 for " (1)" and 4 for ".txt" leave 247.
    EXPECT_EQ(SafeName::withSuffix(ascii, 1), repeat("a", 247) + " (1).txt");

    // A two-byte letter that would end past the limit goes whole.
    EXPECT_EQ(SafeName::file(repeat("\u011f", 200) + ".jpg"), repeat("\u011f", 125) + ".jpg");

    // An extension of 300 bytes keeps 254 of them and one byte of base.
    const std::string longExtension = "." + repeat("x", 299);
    EXPECT_EQ(SafeName::file("b" + longExtension), "b." + repeat("x", 253));
    // The one byte left for the base cannot hold a two-byte letter, so the base vanishes and 254
    // bytes remain.
    EXPECT_EQ(SafeName::file("\u011f" + longExtension), "." + repeat("x", 253));
    // The cut may land inside a character of the extension too.
    EXPECT_EQ(SafeName::file("b." + repeat("\u011f", 200)), "b." + repeat("\u011f", 126));
}

TEST(SafeName, ResultIsAlwaysWellFormedAndAtMost255Bytes) {
    // Mixed widths at every length around the limit, with and without a suffix.
    const std::string characters[] = {"a", "\u00e7", "\u20ac", "\U0001F600", ".", " "};
    for (std::size_t length = 240; length < 270; ++length) {
        for (std::size_t shift = 0; shift < 6; ++shift) {
            std::string name;
            for (std::size_t i = 0; i < length; ++i) {
                // Since 7 leaves 1 modulo 6, this walks the six characters in order, starting at
                // `shift`. One round takes 12 bytes, so even 240 characters make 480 bytes, and
                // the shift varies which character the cut meets.
                name += characters[(i * 7 + shift) % 6];
            }
            // Zero stands for no suffix here, as withSuffix refuses it; the largest int32 gives
            // the longest one, 13 bytes.
            for (std::int32_t n : {0, 1, 2147483647}) {
                SCOPED_TRACE(std::to_string(length) + "/" + std::to_string(shift) + "/" + std::to_string(n));
                const std::string safe = n == 0 ? SafeName::file(name) : SafeName::withSuffix(name, n);
                EXPECT_LE(safe.size(), SafeName::kMaxBytes);
                EXPECT_FALSE(safe.empty());
                EXPECT_TRUE(runtime::isValidUtf8(safe));
            }
        }
    }
}

} // namespace
} // namespace tandrel::transfer
