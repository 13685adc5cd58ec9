#include "transfer/model/SafeName.h"

#include "core/transfer/TransferTestSupport.h"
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

struct Row {
    const char* name;
    std::string input;
    std::string expected;
};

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
        {"letters above ASCII kept", "a\u00e7\u0131", "a\u00e7\u0131"},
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

// Invisible and reordering characters would let a name read as something else ("fatura", U+202E,
// "fdp.exe" shows as "fatura" + "exe.pdf"), so each class is replaced, visibly, as the refused
// characters are; their neighbours are kept.
TEST(SafeName, InvisibleAndReorderingControlsAreReplaced) {
    const Row rows[] = {
        {"DEL", "a\177b", "a_b"},
        {"C1 first", "a\u0080b", "a_b"},
        {"C1 next line", "a\u0085b", "a_b"},
        {"C1 last", "a\u009fb", "a_b"},
        {"embeddings and overrides", "a\u202a\u202b\u202c\u202d\u202eb", "a_____b"},
        {"isolates", "a\u2066\u2067\u2068\u2069b", "a____b"},
        {"marks", "a\u200e\u200f\u061cb", "a___b"},
        {"override that reverses the extension", "fatura\u202efdp.exe", "fatura_fdp.exe"},
        {"isolate in the extension", "photo.jp\u2067g", "photo.jp_g"},
        {"a control alone", "\u202e", "_"},
        {"neighbours kept", "~\u00a0\u200d\u202f\u2065\u206a", "~\u00a0\u200d\u202f\u2065\u206a"},
        {"C0 still dropped", "a\x1f\u0085b", "a_b"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SafeName::file(row.input), row.expected);
        EXPECT_EQ(SafeName::withSuffix(row.input, 1), SafeName::withSuffix(row.expected, 1));
    }
}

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
    expectFailure<runtime::ArgumentError>([] { SafeName::withSuffix("a", 0); }, "Failed requirement.");
    expectFailure<runtime::ArgumentError>([] { SafeName::withSuffix("a", -1); }, "Failed requirement.");
}

TEST(SafeName, LongNamesFitIn255BytesKeepingTheExtension) {
    const std::string ascii = repeat("a", 300) + ".txt";
    EXPECT_EQ(SafeName::file(ascii), repeat("a", 251) + ".txt");
    EXPECT_EQ(SafeName::withSuffix(ascii, 1), repeat("a", 247) + " (1).txt");

    // A two-byte letter that would end past the limit goes whole.
    EXPECT_EQ(SafeName::file(repeat("\u011f", 200) + ".jpg"), repeat("\u011f", 125) + ".jpg");

    // An extension of 300 bytes keeps 254 of them and one byte of base.
    const std::string longExtension = "." + repeat("x", 299);
    EXPECT_EQ(SafeName::file("b" + longExtension), "b." + repeat("x", 253));
    EXPECT_EQ(SafeName::file("\u011f" + longExtension), "." + repeat("x", 253));
    // The cut may land inside a character of the extension too.
    EXPECT_EQ(SafeName::file("b." + repeat("\u011f", 200)), "b." + repeat("\u011f", 126));
}

TEST(SafeName, ACutNeverLeavesTrailingBlanksOrAReservedName) {
    const Row rows[] = {
        // Without an extension the cut lands right after a blank.
        {"base cut after a blank", repeat("a", 254) + " b", repeat("a", 254)},
        {"base cut inside blanks", repeat("a", 250) + repeat(" ", 10) + "b", repeat("a", 250)},
        // An extension cut after a blank keeps the rest of the extension.
        {"extension cut after a blank", "x." + repeat("y", 252) + " zz", "x." + repeat("y", 252)},
        // An extension cut to nothing but its dot drops the dot as well.
        {"extension of blanks", "x." + repeat(" ", 300) + "z", "x"},
        // The base cut to three letters in front of a long extension would name a device.
        {"base cut to a device name", "CONSOLE." + repeat("x", 251), "_CO." + repeat("x", 251)},
        {"base cut to a numbered port", "com1x." + repeat("x", 250), "_com." + repeat("x", 250)},
        // A name whose first 255 bytes are blanks has nothing left.
        {"only blanks fit", repeat(" ", 300) + "x", "unnamed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SafeName::file(row.input), row.expected);
    }
    EXPECT_EQ(SafeName::withSuffix("x." + repeat("y", 248) + " zz", 1), "x (1)." + repeat("y", 248));
}

TEST(SafeName, ResultIsAlwaysWellFormedAndAtMost255Bytes) {
    // Mixed widths at every length around the limit, with and without a suffix.
    const std::string characters[] = {"a", "\u00e7", "\u20ac", "\U0001F600", ".", " "};
    for (std::size_t length = 240; length < 270; ++length) {
        for (std::size_t shift = 0; shift < 6; ++shift) {
            std::string name;
            for (std::size_t i = 0; i < length; ++i) {
                name += characters[(i * 7 + shift) % 6];
            }
            for (std::int32_t n : {0, 1, 2147483647}) {
                SCOPED_TRACE(std::to_string(length) + "/" + std::to_string(shift) + "/" + std::to_string(n));
                const std::string safe = n == 0 ? SafeName::file(name) : SafeName::withSuffix(name, n);
                EXPECT_LE(safe.size(), SafeName::kMaxBytes);
                EXPECT_FALSE(safe.empty());
                EXPECT_TRUE(runtime::isValidUtf8(safe));
                EXPECT_NE(safe.back(), ' ');
                EXPECT_NE(safe.back(), '.');
            }
        }
    }
}

} // namespace
} // namespace tandrel::transfer
