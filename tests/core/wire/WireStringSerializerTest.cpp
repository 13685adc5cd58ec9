/*
 * Covers the strict writing and lenient reading of text: writing refuses anything that is not
 * well-formed UTF-8, while reading replaces it with U+FFFD. The last test checks how
 * WireException, which carries the refusals, keeps its message and cause.
 */
#include "wire/WireStringSerializer.h"

#include "WireTestSupport.h"

#include <gtest/gtest.h>

namespace tandrel::wire {
namespace {

TEST(WireStringSerializer, RefusesWhatUtf8CannotCarryAndNamesTheUtf16Index) {
    struct Row {
        const char* name;
        std::string text;
        const char* message; // nullptr: written unchanged
    };
    // Indexes count UTF-16 units, not bytes: in the row of that name the four-byte character takes
    // 2 units and the two-byte one 1, so the surrogate is at 3. A single surrogate is reported as
    // unpaired, but a high one followed directly by a low one, each in three-byte form, counts as
    // ill-formed.
    const std::vector<Row> rows = {
        {"empty", "", nullptr},
        {"ascii", "ab", nullptr},
        {"supplementary character (a pair)", "ab\xF0\x90\x85\x91", nullptr},
        {"lone high surrogate at the end", "ab\xED\xA0\x80", "unpaired surrogate at index 2"},
        {"high surrogate before a letter", "\xED\xA0\x80x", "unpaired surrogate at index 0"},
        {"lone low surrogate", "a\xED\xB0\x80", "unpaired surrogate at index 1"},
        {"low then high", "\xED\xB0\x80\xED\xA0\x80", "unpaired surrogate at index 0"},
        {"index counts UTF-16 units", "\xF0\x9F\x98\x80\xC3\xBC\xED\xBF\xBF", "unpaired surrogate at index 3"},
        {"surrogate pair in three-byte form", "\xED\xA0\xBD\xED\xB8\x80", "ill-formed utf-8 at index 0"},
        {"stray continuation byte", "ab\x80", "ill-formed utf-8 at index 2"},
        {"0xFF", "\xFF", "ill-formed utf-8 at index 0"},
        {"overlong slash", "a\xC0\xAF", "ill-formed utf-8 at index 1"},
        {"truncated sequence", "\xE2\x82", "ill-formed utf-8 at index 0"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "ill-formed utf-8 at index 0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::uint8_t> out;
        CborWriter writer(out);
        if (row.message == nullptr) {
            WireStringSerializer::instance().write(writer, row.text);
            std::vector<std::uint8_t> expected;
            // Accepted text must come out just as the plain CborWriter writes it, so the
            // serializer adds a check and no bytes.
            CborWriter(expected).text(row.text);
            EXPECT_EQ(out, expected);
            continue;
        }
        const auto failure = test::wireFailureOf([&] { WireStringSerializer::instance().write(writer, row.text); });
        EXPECT_EQ(failure.code(), ErrorCode::PROTOCOL_ERROR);
        EXPECT_EQ(failure.message(), row.message);
        // The whole text has to be checked before the head is written; otherwise a refusal at a
        // later index would leave bytes in out.
        EXPECT_TRUE(out.empty()) << "nothing is written";
    }
}

TEST(WireStringSerializer, ReadsIllFormedBytesAsReplacementCharacters) {
    const auto body = test::bytesOf("66 61 ED A0 80 FF 62");
    CborReader in(body, 0);
    // ED cannot be followed by A0, so ED, A0 and 80 are replaced one by one, and FF makes the
    // fourth. The literal is split before b because the hex escape would otherwise take it as a
    // further digit.
    EXPECT_EQ(WireStringSerializer::instance().read(in), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                                                         "b");
}

TEST(WireException, KeepsTheMessageAsGivenAndNeverMakesOneUp) {
    const WireException bare(ErrorCode::TOO_LARGE);
    EXPECT_EQ(bare.code(), ErrorCode::TOO_LARGE);
    // No message and an empty message are different states: what() is "" here, yet hasMessage() is
    // false, while the "" passed at the end counts as a message.
    EXPECT_FALSE(bare.hasMessage());
    EXPECT_STREQ(bare.what(), "");
    EXPECT_EQ(bare.cause(), nullptr);
    EXPECT_EQ(bare.typeName(), "WireException");

    const auto cause = std::make_exception_ptr(runtime::ArgumentError("inner"));
    const WireException full(ErrorCode::PROTOCOL_ERROR, "outer", cause);
    EXPECT_TRUE(full.hasMessage());
    EXPECT_EQ(full.message(), "outer");
    EXPECT_EQ(full.cause(), cause);

    EXPECT_TRUE(WireException(ErrorCode::NO_COMMON_VERSION, "").hasMessage());
}

} // namespace
} // namespace tandrel::wire
