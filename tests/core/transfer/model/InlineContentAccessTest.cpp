/*
 * Exercises content that travels inside its own reference: the token holds the bytes in Base64 and
 * the version is their digest. Text or a link becomes a selection with one entry, whose reference
 * is then passed to retain or open. Both compare the token with the version before accepting it,
 * and open gives a reader that is drained in pieces until it returns -1. The tests cover the round
 * trip, the links that are refused, references that do not match, and the limits of a read.
 */
#include "transfer/model/InlineContentAccess.h"

#include "core/transfer/TransferTestSupport.h"
#include "runtime/CharacterCodingError.h"
#include "runtime/Failure.h"
#include "transfer/model/ContentAccessException.h"

#include <gtest/gtest.h>

namespace tandrel::transfer {
namespace {

using test::expectFailure;

class InlineContentAccessTest : public ::testing::Test {
protected:
    // Reads the whole content back in small reads, as a sender would.
    std::string readAll(const ContentReference& reference) {
        auto reader = access_.open(reference, {});
        std::string out;
        // Reads ask for 5 bytes at offset 2, so a reader that ignored the offset would put them in
        // the wrong place and the joined text would differ.
        std::vector<std::uint8_t> buffer(7);
        // The bound turns a reader that never reports its end into a failed test where an open
        // loop would hang.
        for (int reads = 0; reads < 10'000; ++reads) {
            const std::int32_t n = reader->read(buffer, 2, 5, {});
            if (n == -1) {
                reader->close();
                return out;
            }
            // A read that asks for bytes must deliver at least one or report the end; a result of
            // 0 would leave the caller looping without progress.
            EXPECT_GE(n, 1);
            out.append(buffer.begin() + 2, buffer.begin() + 2 + n);
        }
        ADD_FAILURE() << "no end of content";
        return out;
    }

    // Runs the same reference through retain and then open, since both have to refuse it with the
    // same reason and message.
    void expectAccessFailure(const ContentReference& reference, ContentAccessFailure reason, const char* message) {
        for (bool open : {false, true}) {
            SCOPED_TRACE(open ? "open" : "retain");
            try {
                if (open) {
                    access_.open(reference, {});
                } else {
                    access_.retain(reference, {});
                }
                ADD_FAILURE() << "accepted";
            } catch (const ContentAccessException& failure) {
                EXPECT_EQ(failure.reason(), reason);
                EXPECT_STREQ(failure.what(), message);
            }
        }
    }

    InlineContentAccess access_;
};

TEST_F(InlineContentAccessTest, TextRoundTrips) {
    // The token is the Base64 form of the UTF-8 bytes. The letter after "a" in the third row takes
    // two bytes, so the text is 61 C4 9F and gives the four characters YcSf. Line breaks are
    // encoded as they are, not normalised.
    const struct {
        const char* name;
        std::string text;
        std::string token;
    } rows[] = {
        {"empty", "", "inline:"},
        {"abc", "abc", "inline:YWJj"},
        {"two-byte letter", "a\u011f", "inline:YcSf"},
        {"lines kept", "bir\niki\r\n", "inline:YmlyCmlraQ0K"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const SelectedContent selection = access_.text(row.text, "t");
        const TransferManifest& manifest = selection.manifest();
        ASSERT_EQ(manifest.entries().size(), 1u);
        const TransferEntry& entry = manifest.entries()[0];
        EXPECT_EQ(entry.relativePath(), "Metin.txt");
        EXPECT_EQ(entry.kind(), TransferContentKind::TEXT);
        // The size counts bytes and not letters, so the two-letter row has size 3.
        EXPECT_EQ(entry.size(), static_cast<std::int64_t>(row.text.size()));
        EXPECT_EQ(entry.mediaType(), "text/plain; charset=utf-8");
        EXPECT_EQ(manifest.rootIds(), std::vector<std::string>{entry.id()});
        EXPECT_TRUE(selection.unavailable().empty());

        const ContentReference& reference = selection.sources().at(entry.id());
        EXPECT_EQ(reference.token(), row.token);
        EXPECT_EQ(entry.id().substr(0, 3), "e0-");
        // Three characters of "e0-" and 32 hex digits of digest.
        EXPECT_EQ(entry.id().size(), 35u);
        // Nothing has to be stored for inline content, so retaining returns an equal reference.
        EXPECT_EQ(access_.retain(reference, {}), reference);
        EXPECT_EQ(readAll(reference), row.text);
    }
    // The version is the BLAKE2b-256 digest of the bytes (b2sum -l 256 of "abc").
    EXPECT_EQ(access_.text("abc", "t").sources().begin()->second.version(),
              "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
    // Without a transfer id a new one of 32 characters is generated.
    EXPECT_EQ(access_.text("abc").manifest().transferId().size(), 32u);
}

TEST_F(InlineContentAccessTest, LinkRoundTripsWithNothingAdded) {
    const std::string url = "https://örnek.com.tr/a?b=c#d";
    const SelectedContent selection = access_.link(url, "t");
    const TransferEntry& entry = selection.manifest().entries().at(0);
    EXPECT_EQ(entry.relativePath(), "Bağlantı.txt");
    EXPECT_EQ(entry.kind(), TransferContentKind::LINK);
    EXPECT_EQ(entry.mediaType(), "text/uri-list; charset=utf-8");
    // Counts UTF-8 bytes, so the non-ASCII letter in the host adds two; no line break is appended
    // to the link.
    EXPECT_EQ(entry.size(), static_cast<std::int64_t>(url.size()));
    EXPECT_EQ(readAll(selection.sources().at(entry.id())), url);
}

TEST_F(InlineContentAccessTest, LinksNeedASchemeAndNoSpaceOrControls) {
    // A scheme starts with a letter, goes on with letters, digits, "+", "-" or ".", and ends at
    // the first colon; letters and digits outside ASCII count too. Nothing needs to follow the
    // colon, but blanks and control characters are refused there, even at the very end, where they
    // are not trimmed.
    const struct {
        const char* name;
        std::string url;
        bool valid;
    } rows[] = {
        {"plain", "http://a", true},
        {"scheme characters", "a1+-.:", true},
        {"Unicode letters and digits", "ğ\u0663x:y", true},
        {"anything after the colon", "mailto:a@b:c/:?", true},
        {"digit first", "1http://a", false},
        {"no colon", "example.com", false},
        {"colon first", ":x", false},
        {"underscore in scheme", "a_b:x", false},
        {"blank", "http://a b", false},
        {"tab", "http://a\tb", false},
        {"line break at the end", "http://a\n", false},
        {"no-break space", "http://a\u00a0", false},
        {"line separator", "http://a\u2028", false},
        {"C1 control", "http://a\u0085", false},
        {"DEL", "http://a\x7f", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.valid) {
            EXPECT_EQ(access_.link(row.url, "t").manifest().entries().size(), 1u);
        } else {
            expectFailure<runtime::ArgumentError>([&] { access_.link(row.url, "t"); }, "invalid link");
        }
    }
}

TEST_F(InlineContentAccessTest, IllFormedTextIsACodingError) {
    // The UTF-8 form of a lone surrogate.
    expectFailure<runtime::CharacterCodingError>([&] { access_.text("a\xed\xa0\x80", "t"); }, "malformed utf-8 text");
    // The byte FF cannot occur in UTF-8, and the encoding error is reported in place of "invalid
    // link".
    expectFailure<runtime::CharacterCodingError>([&] { access_.link("http://\xff", "t"); }, "malformed utf-8 text");
}

TEST_F(InlineContentAccessTest, ReferencesThatNoLongerMatchAreRefused) {
    const ContentReference good = access_.text("abc", "t").sources().begin()->second;
    // The token still decodes to "abc", but the version is not the digest of those bytes.
    expectAccessFailure(ContentReference(good.token(), std::string(64, '0')), ContentAccessFailure::SOURCE_CHANGED,
                        "inline content changed");
    // A missing version counts as a mismatch; it does not switch the check off.
    expectAccessFailure(ContentReference(good.token()), ContentAccessFailure::SOURCE_CHANGED, "inline content changed");
    // The asterisk is outside the Base64 alphabet, so there are no bytes to compare and the reason
    // is unavailable, not changed.
    expectAccessFailure(ContentReference("inline:YW*j", good.version()), ContentAccessFailure::UNAVAILABLE,
                        "invalid inline content");
    expectAccessFailure(ContentReference("bookmark#", good.version()), ContentAccessFailure::UNAVAILABLE,
                        "invalid inline content reference");
    try {
        // A single Base64 character carries six bits, too few for one byte, so decoding fails.
        access_.retain(ContentReference("inline:Y", good.version()), {});
        ADD_FAILURE() << "accepted";
    } catch (const ContentAccessException& failure) {
        EXPECT_TRUE(failure.cause()) << "the decoding failure is kept as the cause";
    }
}

TEST_F(InlineContentAccessTest, ReaderHonoursRangesEndAndClose) {
    const ContentReference reference = access_.text("12345", "t").sources().begin()->second;
    auto reader = access_.open(reference, {});
    std::vector<std::uint8_t> buffer(10);
    // A read of length 0 returns 0 and consumes nothing: the next read still starts at the first
    // byte.
    EXPECT_EQ(reader->read(buffer, 0, 0, {}), 0);
    EXPECT_EQ(reader->read(buffer, 0, 3, {}), 3);
    // Offset 8 plus length 2 ends exactly at the buffer size of 10, which is still allowed, and
    // fetches the last two bytes.
    EXPECT_EQ(reader->read(buffer, 8, 2, {}), 2);
    EXPECT_EQ(buffer[0], '1');
    EXPECT_EQ(buffer[8], '4');
    EXPECT_EQ(buffer[9], '5');
    EXPECT_EQ(reader->read(buffer, 0, 3, {}), -1);
    // Length 0 returns 0 even after the end has been reached, so -1 answers only requests for at
    // least one byte.
    EXPECT_EQ(reader->read(buffer, 0, 0, {}), 0);

    // The content is used up by now, so these ranges must be checked before the end is, or {0, 11}
    // would return -1. An offset of 11 is outside the buffer of 10 even with length 0.
    for (auto [offset, length] : {std::pair{8, 3}, {-1, 1}, {0, -1}, {11, 0}, {0, 11}}) {
        SCOPED_TRACE(std::to_string(offset) + "," + std::to_string(length));
        expectFailure<runtime::ArgumentError>([&] { reader->read(buffer, offset, length, {}); }, "invalid read range");
    }
    reader->close();
    // Closing twice is allowed and has no further effect.
    reader->close();
    // A closed reader refuses even a read of length 0, which an open one answers with 0.
    expectFailure<runtime::StateError>([&] { reader->read(buffer, 0, 0, {}); }, "reader is closed");

    auto empty = access_.open(access_.text("", "t").sources().begin()->second, {});
    // Empty content reports its end on the first read.
    EXPECT_EQ(empty->read(buffer, 0, 10, {}), -1);
}

} // namespace
} // namespace tandrel::transfer
