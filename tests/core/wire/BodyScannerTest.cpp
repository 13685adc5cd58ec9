/*
 * Feeds CBOR items to the body scanner and checks how far it walks or with which message it
 * refuses. The helper scanBody puts an item behind a type byte and returns the number of bytes
 * passed, so a result equal to the item's size means that it was accepted whole. Two tests run
 * sample lists read from files, and the others use hand-built rows for limits, boundaries and
 * exact messages. Refusals arrive as a WireException whose text starts with "malformed body: ". A
 * guide made from a record type adds one more rule, about empty maps in optional fields.
 */
#include "wire/BodyScanner.h"

#include "WireTestSupport.h"
#include "wire/Error.h"
#include "wire/FieldTable.h"

#include <gtest/gtest.h>

namespace tandrel::wire {
namespace {

using test::bytesOf;
using test::concat;

// Scans `item` as the body of a message (behind a type byte), as the codec does.
std::size_t scanBody(const std::vector<std::uint8_t>& item, const Guide* guide = nullptr) {
    // The value of the type byte does not matter to the scan, which starts behind it at offset 1.
    std::vector<std::uint8_t> message{0x01};
    message.insert(message.end(), item.begin(), item.end());
    BodyScanner scanner(message, 1);
    scanner.scanItem(0, guide);
    // The type byte is taken off again, so the result is relative to the item. For the item 01 02
    // the message is 01 01 02, the scanner stops at position 2 and the result is 1.
    return scanner.position() - 1;
}

TEST(BodyScanner, PassesEveryWellFormedExampleOfRfc8949AppendixA) {
    const auto items = test::hexLines("rfc8949-appendix-a.txt");
    // The count guards against a sample file that is missing lines: with an empty list the loop
    // below would pass without checking anything.
    ASSERT_EQ(items.size(), 81u);
    for (const auto& hex : items) {
        SCOPED_TRACE(hex);
        const auto item = bytesOf(hex);
        EXPECT_EQ(scanBody(item), item.size());
    }
}

TEST(BodyScanner, RefusesThePublishedFailureSet) {
    const auto items = test::hexLines("cbor-failure-set.txt");
    // As above, a fixed count keeps a shortened list from passing unnoticed.
    ASSERT_EQ(items.size(), 679u);
    std::vector<std::string> leftOver;
    for (const auto& hex : items) {
        SCOPED_TRACE(hex);
        const auto item = bytesOf(hex);
        try {
            // Stopping early is not an error of the scanner. In 80ff the empty array ends after
            // one byte, and in 9fffff the indefinite array 9f ff ends after two; the last ff is
            // left over in both. Such samples are collected and compared as a list, so a new one
            // cannot slip in.
            if (scanBody(item) < item.size()) {
                leftOver.push_back(hex);
            } else {
                // Neither a refusal nor a remainder: the scanner took a malformed sample for a
                // valid item.
                ADD_FAILURE() << "passed as one whole item";
            }
        } catch (const WireException& failure) {
            EXPECT_EQ(failure.code(), ErrorCode::PROTOCOL_ERROR);
            // rfind with position 0 finds the prefix at the start or not at all. The rest of the
            // message is left open here because the samples fail for different reasons.
            EXPECT_EQ(failure.message().rfind("malformed body: ", 0), 0u) << failure.message();
        }
    }
    // A complete item followed by more bytes passes the scanner; the reader refuses the rest
    // (the body must end at the message's last byte).
    EXPECT_EQ(leftOver, (std::vector<std::string>{"80ff", "9fffff"}));
}

// Maps nested through their values ({1: {1: ... 1}}): values are one level below their map.
std::vector<std::uint8_t> nestedMaps(int count) {
    std::vector<std::uint8_t> body;
    for (int i = 0; i < count; ++i) {
        // A1 is a map of one pair and 01 its key, so the next round's map becomes the value.
        // nestedMaps(2) gives A1 01 A1 01 01.
        body.insert(body.end(), {0xA1, 0x01});
    }
    body.push_back(0x01);
    return body;
}

// The rows come in pairs around each limit. Nesting counts the level of the item reached: 16
// arrays around an empty one put the innermost at level 16 and pass, while 17 arrays around an
// integer put that integer at level 17 and fail. Tags and map values go one level down in the same
// way.
TEST(BodyScanner, RefusesWithItsFixedReasons) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> body;
        const char* reason; // nullptr: passes
    };
    // 7F opens an indefinite text string, each 61 61 is a chunk holding "a", and FF closes it.
    const std::vector<std::uint8_t> chunks1024 = [] {
        std::vector<std::uint8_t> b{0x7F};
        for (int i = 0; i < 1024; ++i) {
            b.insert(b.end(), {0x61, 0x61});
        }
        b.push_back(0xFF);
        return b;
    }();
    std::vector<std::uint8_t> chunks1025 = chunks1024;
    // The extra chunk goes in front of the closing FF; appended behind it, it would be a leftover
    // and not chunk 1025.
    chunks1025.insert(chunks1025.end() - 1, {0x61, 0x61});
    // Declared sizes are checked against the bytes that remain. A map of 3 needs at least 6 bytes,
    // one for each key and value, so 5 are refused and 6 pass. Lengths and counts are unsigned but
    // printed as signed 64-bit numbers, so 2^64-1 appears as -1 and is still refused as too large,
    // not taken for a negative length.
    const std::vector<Row> rows = {
        {"17 nested arrays, innermost empty", concat({std::vector<std::uint8_t>(16, 0x81), {0x80}}), nullptr},
        {"17 nested arrays holding an integer", concat({std::vector<std::uint8_t>(17, 0x81), {0x01}}),
         "nesting deeper than 16"},
        {"16 maps nested in values", nestedMaps(16), nullptr},
        {"17 maps nested in values", nestedMaps(17), "nesting deeper than 16"},
        {"tag content one level down", concat({std::vector<std::uint8_t>(17, 0xC1), {0x01}}), "nesting deeper than 16"},
        {"1024 chunks", chunks1024, nullptr},
        {"1025 chunks", chunks1025, "more than 1024 chunks in indefinite string"},
        {"byte chunk in text", bytesOf("7F 40 FF"), "invalid chunk in indefinite string"},
        {"indefinite chunk", bytesOf("7F 7F"), "invalid chunk in indefinite string"},
        {"two empty chunks", bytesOf("7F 60 60 FF"), nullptr},
        {"no chunks", bytesOf("7F FF"), nullptr},
        {"indefinite unsigned", bytesOf("1F"), "indefinite length for major type 0"},
        {"indefinite negative", bytesOf("3F"), "indefinite length for major type 1"},
        {"indefinite tag", bytesOf("DF"), "indefinite length for major type 6"},
        {"lone break", bytesOf("FF"), "indefinite length for major type 7"},
        {"reserved 28", bytesOf("1C"), "reserved additional info 28"},
        {"reserved 29", bytesOf("5D"), "reserved additional info 29"},
        {"reserved 30", bytesOf("FE"), "reserved additional info 30"},
        {"reserved in a chunk head", bytesOf("5F 5C"), "reserved additional info 28"},
        {"two-byte simple 31", bytesOf("F8 1F"), "ill-formed simple value 31"},
        {"two-byte simple 32", bytesOf("F8 20"), nullptr},
        {"undefined", bytesOf("F7"), nullptr},
        {"length 256, 255 bytes", concat({bytesOf("5A 00 00 01 00"), std::vector<std::uint8_t>(255, 0)}),
         "declared length 256 exceeds input"},
        {"length 256, 256 bytes", concat({bytesOf("5A 00 00 01 00"), std::vector<std::uint8_t>(256, 0)}), nullptr},
        {"length 2^64-1 printed signed", bytesOf("5B FF FF FF FF FF FF FF FF"), "declared length -1 exceeds input"},
        {"map of 3 with 5 bytes", bytesOf("A3 01 02 03 04 05"), "declared count 3 exceeds input"},
        {"map of 3 with 6 bytes", bytesOf("A3 01 02 03 04 05 06"), nullptr},
        {"count 2^63 printed signed", bytesOf("9B 80 00 00 00 00 00 00 00"),
         "declared count -9223372036854775808 exceeds input"},
        {"truncated argument", bytesOf("19 01"), "truncated header"},
        {"tag at end", bytesOf("C1"), "unexpected end of input"},
        {"key without value", bytesOf("A1 61 61"), "unexpected end of input"},
        {"array of 2, one byte left", bytesOf("82 01"), "declared count 2 exceeds input"},
        {"unterminated array", bytesOf("9F 01"), "unterminated indefinite item"},
        {"unterminated string", bytesOf("5F 41 00"), "unterminated indefinite item"},
        {"empty input", {}, "unexpected end of input"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An accepted row must also be consumed to its last byte, or a scanner that stops too
        // early would pass.
        if (row.reason == nullptr) {
            EXPECT_EQ(scanBody(row.body), row.body.size());
            continue;
        }
        const auto failure = test::wireFailureOf([&] { scanBody(row.body); });
        EXPECT_EQ(failure.code(), ErrorCode::PROTOCOL_ERROR);
        // The complete text is compared, so changing the wording of a reason means changing it
        // here too.
        EXPECT_EQ(failure.message(), std::string("malformed body: ") + row.reason);
    }
}

TEST(BodyScanner, WalksOnlyTheFirstOfTwoItems) {
    // The second item is neither scanned nor refused, so a caller that needs the body to fill the
    // message must compare the position itself.
    EXPECT_EQ(scanBody(bytesOf("01 02")), 1u);
}

TEST(BodyScanner, RefusesAnEmptyMapOnlyWhereTheGuideHasAnOptionalValue) {
    // The guide tells the scanner which keys of an Error are optional. In the rows "detail" is
    // such a key and "code" is a required one.
    const Guide& error = recordGuide<Error>();
    const auto detail = test::ascii("detail");
    struct Row {
        const char* name;
        std::vector<std::uint8_t> body;
        bool refused;
    };
    // 0x66 "detail" / 0x66 "other1" / 0x64 "code" as keys.
    const std::vector<Row> rows = {
        {"optional field", concat({bytesOf("A1 66"), detail, bytesOf("A0")}), true},
        {"optional field behind a tag", concat({bytesOf("A1 66"), detail, bytesOf("C1 A0")}), true},
        {"key behind a tag", concat({bytesOf("A1 C1 66"), detail, bytesOf("A0")}), true},
        {"key as indefinite text", concat({bytesOf("A1 7F 63 64 65 74 63 61 69 6C FF A0")}), true},
        {"indefinite record map", concat({bytesOf("BF 66"), detail, bytesOf("A0 FF")}), true},
        {"null in the optional field", concat({bytesOf("A1 66"), detail, bytesOf("F6")}), false},
        {"unknown key", concat({bytesOf("A1 66"), test::ascii("other1"), bytesOf("A0")}), false},
        {"required field", concat({bytesOf("A1 64"), test::ascii("code"), bytesOf("A0")}), false},
        {"integer key", bytesOf("A1 01 A0"), false},
        {"the body itself", bytesOf("A0"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.refused) {
            const auto failure = test::wireFailureOf([&] { scanBody(row.body, &error); });
            EXPECT_EQ(failure.message(), "malformed body: empty map in place of null");
        } else {
            // Scanned with the same guide, so the row shows that the guide leaves this case alone,
            // not that the rule was off.
            EXPECT_EQ(scanBody(row.body, &error), row.body.size());
        }
    }
}

TEST(BodyScanner, PassesAnEightMegabyteStringWithoutReadingIt) {
    // The head declares 0x00800000 = 8'388'608 bytes, which is exactly the 8 * 1024 * 1024
    // appended below. One byte less would be refused as a length that exceeds the input.
    std::vector<std::uint8_t> body = bytesOf("5A 00 80 00 00");
    body.resize(body.size() + 8 * 1024 * 1024, 0xEE);
    EXPECT_EQ(scanBody(body), body.size());
}

} // namespace
} // namespace tandrel::wire
