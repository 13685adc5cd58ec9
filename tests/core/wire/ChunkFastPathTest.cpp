/*
 * Compares the special encoder and decoder for Chunk messages with the general CBOR path. The fast
 * layout is type byte 07, a map of four and the keys sourceKey, index, data and digest in that
 * order, with definite lengths. Encoding must give the same bytes as the general writer.
 * decodeChunk returns null for a layout it does not take, and the codec's decode then yields the
 * result or the error. The last tests cover a payload that is located from the first bytes and
 * received in storage of its own.
 */
#include "wire/ChunkFastPath.h"

#include "MessageSamples.h"
#include "WireTestSupport.h"
#include "wire/BodyReadError.h"
#include "wire/CborWriter.h"
#include "wire/FieldTable.h"
#include "wire/LogicalFraming.h"
#include "wire/MsgCodec.h"

#include <gtest/gtest.h>

namespace tandrel::wire {
namespace {

using namespace test;

// Where the data's head begins in a chunk of key "e1" and an index below 24.
constexpr std::size_t kDataHeadAt = 2 + 10 + 3 + 6 + 1 + 5;

// What the general writer makes of a Chunk: the path that the fast path must match byte for byte.
std::vector<std::uint8_t> generalEncoding(const Chunk& chunk) {
    // The type code is placed by hand because the record writer appends only the map behind it.
    std::vector<std::uint8_t> out{Chunk::kTypeCode};
    CborWriter writer(out);
    writeRecord(writer, chunk);
    return out;
}

std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Steps of 7 modulo 256 go through all 256 values before repeating (1, 8, 15, ...), so
        // bytes that are lost or shifted by a small offset show up in a comparison.
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    return bytes;
}

const Chunk& decodedChunk(const std::shared_ptr<const Msg>& message) {
    // The returned reference points into the message, so it is valid only while someone holds that
    // message. A temporary from decode() lives until the end of the full expression, which is
    // enough inside one EXPECT_EQ.
    const auto* chunk = dynamic_cast<const Chunk*>(message.get());
    EXPECT_NE(chunk, nullptr);
    return *chunk;
}

TEST(ChunkFastPath, WritesTheExampleAsTheGeneralWriterDoesAndReadsItBack) {
    const Chunk chunk("e1", 0, {1, 2, 3}, digestBytes());
    // Written out by hand, so that the two encoders cannot agree on a common mistake. 07 is the
    // type, A4 a map of four, 69 a text of nine bytes, 43 three data bytes and 58 20 a digest of
    // 32 bytes. The sum is 72.
    const auto expected = concat({bytesOf("07 A4 69"), ascii("sourceKey"), bytesOf("62"), ascii("e1"), bytesOf("65"),
                                  ascii("index"), bytesOf("00 64"), ascii("data"), bytesOf("43 01 02 03 66"),
                                  ascii("digest"), bytesOf("58 20"), digestBytes()});
    ASSERT_EQ(expected.size(), 72u);
    EXPECT_EQ(encode(chunk), expected);
    EXPECT_EQ(generalEncoding(chunk), expected);
    // Decoded twice on purpose: once by the fast path directly, where null would mean a decline,
    // and once through the codec, where a decline would go unnoticed.
    const auto fast = decodeChunk(expected);
    ASSERT_NE(fast, nullptr);
    EXPECT_EQ(*fast, chunk);
    EXPECT_EQ(decodedChunk(decode(expected)), chunk);
}

TEST(ChunkFastPath, WritesShortestByteStringHeadsAtEveryWidth) {
    struct Row {
        std::size_t length;
        std::vector<std::uint8_t> head;
    };
    // The lengths sit on both sides of each change of head: up to 23 the length is in the first
    // byte, up to 255 it takes one more byte, up to 65'535 two and above that four.
    const std::vector<Row> rows = {
        {0, bytesOf("40")},
        {23, bytesOf("57")},
        {24, bytesOf("58 18")},
        {255, bytesOf("58 FF")},
        {256, bytesOf("59 01 00")},
        {65'535, bytesOf("59 FF FF")},
        {65'536, bytesOf("5A 00 01 00 00")},
        {8'388'608, bytesOf("5A 00 80 00 00")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        const Chunk chunk("e1", 0, pattern(row.length), digestBytes());
        const auto bytes = encode(chunk);
        EXPECT_EQ(bytes, generalEncoding(chunk));
        // The data's head is at offset 27: 2 for type and map, 10 for the first key, 3 for "e1", 6
        // for the second key, 1 for the index and 5 for the third key. A longer key or an index
        // above 23 would move it.
        EXPECT_TRUE(std::equal(row.head.begin(), row.head.end(), bytes.begin() + kDataHeadAt));
        const auto fast = decodeChunk(bytes);
        ASSERT_NE(fast, nullptr);
        EXPECT_EQ(*fast, chunk);
    }
}

TEST(ChunkFastPath, EmptyDataAndDigestTakeTheFastPath) {
    const Chunk chunk("e1", 0, {}, {});
    const auto bytes = encode(chunk);
    EXPECT_EQ(bytes[kDataHeadAt], 0x40);
    // With an empty digest the message ends in the digest's own head, 40, a byte string of length
    // 0.
    EXPECT_EQ(bytes.back(), 0x40);
    EXPECT_EQ(bytes, generalEncoding(chunk));
    const auto fast = decodeChunk(bytes);
    ASSERT_NE(fast, nullptr);
    EXPECT_EQ(*fast, chunk);
}

TEST(ChunkFastPath, EncodesUpToTheMessageLimitAndNotOneByteMore) {
    // 68 bytes of fields around the data, whose head takes 5.
    const std::size_t fits = kMaxChunkMessage - 68 - 5;
    // The 68 bytes are 27 before the data's head, 7 for the digest's key and 34 for the digest
    // with its head. The largest chunk must also decode again, so both directions share one limit.
    const auto bytes = encode(Chunk("e1", 0, std::vector<std::uint8_t>(fits, 0xEE), digestBytes()));
    EXPECT_EQ(bytes.size(), kMaxChunkMessage);
    EXPECT_EQ(decodedChunk(decode(bytes)).data().size(), fits);

    const Chunk tooLarge("e1", 0, std::vector<std::uint8_t>(fits + 1, 0xEE), digestBytes());
    const auto failure = wireFailureOf([&] { encode(tooLarge); });
    EXPECT_EQ(failure.code(), ErrorCode::TOO_LARGE);
    EXPECT_EQ(failure.message(), "chunk exceeds message limit");

    std::vector<std::uint8_t> buffer{1, 2, 3};
    // A refused chunk must leave the caller's buffer as it was, so the size has to be checked
    // before the buffer is cleared or written.
    wireFailureOf([&] { encodeChunk(tooLarge, buffer); });
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(ChunkFastPath, RefusesAnUnpairedSurrogateInTheKeyAndLeavesTheBufferAlone) {
    std::vector<std::uint8_t> buffer{9};
    // ED A0 80 is the three-byte form of the surrogate D800, which valid UTF-8 excludes. It
    // follows the single "e", hence index 1 in the message.
    const auto failure = wireFailureOf([&] { encodeChunk(Chunk("e\xED\xA0\x80", 0, {1}, {}), buffer); });
    EXPECT_EQ(failure.code(), ErrorCode::PROTOCOL_ERROR);
    EXPECT_EQ(failure.message(), "unpaired surrogate at index 1");
    EXPECT_EQ(buffer, std::vector<std::uint8_t>{9});
}

TEST(ChunkFastPath, ReusesTheCallersBuffer) {
    std::vector<std::uint8_t> buffer(100, 0x77);
    // The capacity is reserved before the pointer is taken. After that a vector keeps its storage
    // as long as the size stays within the capacity, so a changed pointer means that the encoder
    // replaced the buffer.
    buffer.reserve(kMaxChunkMessage);
    const auto* storage = buffer.data();
    // Large, small, large: the small chunk must cut off the old tail without giving up the
    // capacity, or the third round would have to allocate again.
    for (const std::size_t size : {std::size_t{8'388'608}, std::size_t{10}, std::size_t{8'388'608}}) {
        const Chunk chunk("e1", 4, pattern(size), digestBytes());
        encodeChunk(chunk, buffer);
        EXPECT_EQ(buffer, encode(chunk));
        EXPECT_EQ(buffer.data(), storage) << "the buffer was reallocated";
    }
}

TEST(ChunkFastPath, ReadsIndicesByTheRuleOfSigned32BitFields) {
    const auto minusOne = encode(Chunk("e1", -1, {1}, {}));
    // The index byte lies 6 before the data's head, one for itself and 5 for the key "data". CBOR
    // writes -1 as major type 1 with argument 0, which is 20.
    EXPECT_EQ(minusOne[kDataHeadAt - 6], 0x20);
    ASSERT_NE(decodeChunk(minusOne), nullptr);
    EXPECT_EQ(decodeChunk(minusOne)->index(), -1);

    // Everything but the index stays in the fast layout, so a different outcome can only come from
    // how the index is written.
    const auto withIndex = [](const std::vector<std::uint8_t>& index) {
        return concat({bytesOf("07 A4 69"), ascii("sourceKey"), bytesOf("62"), ascii("e1"), bytesOf("65"),
                       ascii("index"), index, bytesOf("64"), ascii("data"), bytesOf("41 01 66"), ascii("digest"),
                       bytesOf("40")});
    };
    // FF FF FF FF is 4'294'967'295 as unsigned, but it fits in 32 bits and is read as the signed
    // value with the same bits, -1. The next check uses an eight-byte head for 2'147'483'647: the
    // width of the head does not matter, the value does.
    const auto wide = decodeChunk(withIndex(bytesOf("1A FF FF FF FF")));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->index(), -1);
    EXPECT_EQ(decodedChunk(decode(withIndex(bytesOf("1B 00 00 00 00 7F FF FF FF")))).index(), 2'147'483'647);

    // Out of range is a failure of the fast path, not a decline.
    const auto outOfRange = withIndex(bytesOf("1B 00 00 00 01 00 00 00 00"));
    // The value is 2^32, one more than 32 bits can hold. Called directly, the fast path throws
    // BodyReadError; through the codec the same failure becomes a PROTOCOL_ERROR that names the
    // type.
    EXPECT_THROW(decodeChunk(outOfRange), BodyReadError);
    const auto failure = wireFailureOf([&] { decode(outOfRange); });
    EXPECT_EQ(failure.code(), ErrorCode::PROTOCOL_ERROR);
    expectFailureMessage(failure, "malformed body for type 0x7: ");
}

// Any other well-formed Chunk body is the general reader's: it decodes to the same Chunk, or is
// refused with the codec's malformed-body error.
TEST(ChunkFastPath, DeclinesEveryOtherLayout) {
    using cb::map;
    using cb::text;
    const Chunk chunk("e1", 5, {1, 2, 3}, {9, 9});
    const auto sourceKey = std::pair<std::string, std::vector<std::uint8_t>>{"sourceKey", text("e1")};
    const auto index = std::pair<std::string, std::vector<std::uint8_t>>{"index", cb::integer(5)};
    const auto data = std::pair<std::string, std::vector<std::uint8_t>>{"data", cb::bytes({1, 2, 3})};
    const auto digest = std::pair<std::string, std::vector<std::uint8_t>>{"digest", cb::bytes({9, 9})};
    const auto canonical = encode(chunk);
    const auto body = std::vector<std::uint8_t>(canonical.begin() + 1, canonical.end());
    // The map head A4 is dropped with begin() + 1 and BF takes its place, so the map now needs the
    // closing FF.
    const auto indefinite =
        concat({bytesOf("07 BF"), std::vector<std::uint8_t>(body.begin() + 1, body.end()), bytesOf("FF")});
    // Skips 07 A4 69 and writes the key's length 9 as 78 09, which is valid CBOR but not the
    // shortest form.
    const auto keyWithLongHead =
        concat({bytesOf("07 A4 78 09"), std::vector<std::uint8_t>(canonical.begin() + 3, canonical.end())});
    // decodes tells whether the general reader accepts the layout. The fast path must decline in
    // both cases.
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool decodes;
    };
    const std::vector<Row> rows = {
        {"keys in another order", cb::message(7, map({digest, data, index, sourceKey})), true},
        {"a fifth key", cb::message(7, map({sourceKey, index, data, digest, {"later", text("x")}})), true},
        {"indefinite map", indefinite, true},
        {"indefinite data", cb::message(7, map({sourceKey, index, {"data", bytesOf("5F 41 01 42 02 03 FF")}, digest})),
         true},
        {"tag in front of the data",
         cb::message(7, map({sourceKey, index, {"data", bytesOf("C2 43 01 02 03")}, digest})), true},
        {"key with a longer head", keyWithLongHead, true},
        {"digest missing", cb::message(7, map({sourceKey, index, data})), false},
        {"index as text", cb::message(7, map({sourceKey, {"index", text("5")}, data, digest})), false},
        {"data as array", cb::message(7, map({sourceKey, index, {"data", bytesOf("83 01 02 03")}, digest})), false},
        {"a byte after the digest", concat({canonical, bytesOf("00")}), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Null even for the malformed rows: the fast path does not judge a layout it does not
        // know, so the error comes from the general reader.
        EXPECT_EQ(decodeChunk(row.bytes), nullptr);
        if (row.decodes) {
            EXPECT_EQ(decodedChunk(decode(row.bytes)), chunk);
        } else {
            const auto failure = wireFailureOf([&] { decode(row.bytes); });
            expectFailureMessage(failure, "malformed body for type 0x7: ");
        }
    }
}

TEST(ChunkFastPath, DeclinesEveryTruncatedLayoutWithoutReadingPastTheEnd) {
    // Index 300 is written in three bytes, 19 01 2C, so some of the prefixes end inside a number
    // and not just between fields.
    const auto bytes = encode(Chunk("e1", 300, {1, 2, 3}, digestBytes()));
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        // A view over a shorter copy, so a read past its end is caught by the sanitizers.
        const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(decodeChunk(prefix), nullptr);
    }
}

// The payload's place is found from the first bytes alone, for exactly the fast layout.
TEST(ChunkFastPath, FindsThePayloadFromTheFirstBytes) {
    // A payload of 300 bytes has the three-byte head 59 01 2C, so it starts at 27 + 3 = 30. The 40
    // bytes given below reach past that head but hold only 10 bytes of the payload.
    const auto bytes = encode(Chunk("e1", 5, pattern(300), {9, 9}));
    const auto first = std::span(bytes).first(40);
    // The second argument is the length of the whole message, which is needed to tell whether the
    // declared payload fits although most of it is not in view.
    const auto found = chunkPayloadAt(first, bytes.size());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, kDataHeadAt + 3);
    EXPECT_EQ(found->second, 300u);
    auto otherType = std::vector<std::uint8_t>(first.begin(), first.end());
    otherType[0] = 0x08;
    EXPECT_FALSE(chunkPayloadAt(otherType, bytes.size()));
    // 29 bytes end inside the head, which needs 30. The next check has the whole head but a
    // message of 329 bytes, one short of the 330 at which the payload ends.
    EXPECT_FALSE(chunkPayloadAt(first.first(kDataHeadAt + 2), bytes.size())) << "a head cut short";
    EXPECT_FALSE(chunkPayloadAt(first, kDataHeadAt + 3 + 299)) << "a payload past the message's end";
    // The length is made 100 larger so that the order of the keys, and not a lack of room, is the
    // reason for finding nothing.
    const auto reordered = cb::message(7, cb::map({{"index", cb::integer(5)}, {"sourceKey", cb::text("e1")}}));
    EXPECT_FALSE(chunkPayloadAt(reordered, reordered.size() + 100));
}

// A payload received apart becomes the chunk's data as it is; a message the fast path declines is
// decoded whole, with the same result or failure as without the payload apart.
TEST(ChunkFastPath, APayloadHeldApartIsKeptOrPutBack) {
    using cb::map;
    using cb::text;
    const Chunk chunk("e1", 5, pattern(300), {9, 9});
    const auto sourceKey = std::pair<std::string, std::vector<std::uint8_t>>{"sourceKey", text("e1")};
    const auto index = std::pair<std::string, std::vector<std::uint8_t>>{"index", cb::integer(5)};
    const auto data = std::pair<std::string, std::vector<std::uint8_t>>{"data", cb::bytes(pattern(300))};
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool kept;         // the chunk keeps the storage held apart
        std::string error; // the failure, when it does not decode
    };
    // The first 40 bytes have the same form in all rows, so a payload is found in each. The
    // difference comes behind the payload, when it has already been received apart.
    const std::vector<Row> rows = {
        {"the fast layout", encode(chunk), true, ""},
        {"a tag in front of the digest",
         cb::message(7, map({sourceKey, index, data, {"digest", bytesOf("C2 42 09 09")}})), false, ""},
        {"a byte after the digest", concat({encode(chunk), bytesOf("00")}), false, "malformed body for type 0x7: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto at = chunkPayloadAt(std::span(row.bytes).first(40), row.bytes.size());
        ASSERT_TRUE(at);
        // The message keeps its full length with a gap where the payload belongs; apartAt is where
        // the gap starts and apart holds the bytes for it.
        LogicalFraming::Joined joined;
        joined.message = row.bytes;
        joined.apartAt = at->first;
        joined.apart.emplace(row.bytes.begin() + static_cast<std::ptrdiff_t>(at->first),
                             row.bytes.begin() + static_cast<std::ptrdiff_t>(at->first + at->second));
        // Nothing of the range is read from the message itself.
        std::fill_n(joined.message.begin() + static_cast<std::ptrdiff_t>(at->first), at->second, 0xEE);
        // Taken before decoding, since the storage may pass to the chunk. Equal addresses
        // afterwards show that the payload was handed over and not copied.
        const std::uint8_t* storage = joined.apart->data();
        if (!row.error.empty()) {
            expectFailureMessage(wireFailureOf([&] { MsgCodec::instance().decode(joined); }), row.error);
            continue;
        }
        const auto decoded = MsgCodec::instance().decode(joined);
        EXPECT_EQ(decodedChunk(decoded), chunk);
        // In the tagged row the data must be equal but lie in other storage, because the general
        // reader builds the chunk from the message after the payload was put back.
        EXPECT_EQ(decodedChunk(decoded).data().data() == storage, row.kept);
    }
}

TEST(ChunkFastPath, DecodedArraysAreCopiesOfTheInput) {
    auto bytes = encode(Chunk("e1", 0, {1, 2, 3}, {4, 5}));
    const auto decoded = decode(bytes);
    // Overwrites the input after decoding; a chunk that only referred to it would now show zeros.
    // This matters to callers that reuse their receive buffer.
    std::fill(bytes.begin(), bytes.end(), 0);
    EXPECT_EQ(decodedChunk(decoded), Chunk("e1", 0, {1, 2, 3}, {4, 5}));
}

} // namespace
} // namespace tandrel::wire
