/*
 * Pins the message encoding from both ends: exact bytes out, values back in, and the code, text
 * and cause of refusals. A message is one type byte followed by a CBOR map keyed by field name, so
 * expected bytes are built from hex and ASCII pieces and compared whole. The tables run under
 * SCOPED_TRACE, which puts the row's name into a failure report. The encode and decode helpers go
 * through the one MsgCodec instance, and decodeAs adds a check of the concrete type. The last test
 * holds the bytes against an independent CBOR implementation and is skipped where that is not
 * installed.
 */
#include "wire/MsgCodec.h"

#include "WireTestSupport.h"
#include "wire/BodyReadError.h"
#include "wire/Bye.h"
#include "wire/Chunk.h"
#include "wire/Error.h"
#include "wire/Hello.h"
#include "wire/HelloAck.h"
#include "wire/KeepAlive.h"

#include <gtest/gtest.h>

#include <memory>

namespace tandrel::wire {
namespace {

using test::ascii;
using test::bytesOf;
using test::concat;

// Uses the overload that returns a fresh vector; the reused-buffer test calls the two-argument
// overload directly, because there the state of the caller's buffer after a refusal matters.
std::vector<std::uint8_t> encode(const Msg& message) {
    return MsgCodec::instance().encode(message);
}
std::shared_ptr<const Msg> decode(const std::vector<std::uint8_t>& bytes) {
    return MsgCodec::instance().decode(bytes);
}

// Returns a reference into the message that keep owns. There is one keep per message type and
// thread, so the reference holds until the next decodeAs for the same M on that thread. Compare or
// read the result at once, and copy it if two decoded messages of one type are needed together.
template <class M> const M& decodeAs(const std::vector<std::uint8_t>& bytes) {
    static thread_local std::shared_ptr<const Msg> keep;
    keep = decode(bytes);
    const auto* message = dynamic_cast<const M*>(keep.get());
    EXPECT_NE(message, nullptr) << "decoded to another type";
    return *message;
}

TEST(MsgCodec, WritesTheExampleEncodingsByteForByte) {
    struct Row {
        const char* name;
        std::shared_ptr<const Msg> message;
        std::vector<std::uint8_t> bytes;
    };
    // Reading the first row: 01 is the type byte, A1 a map of one pair, 68 a text of 8 bytes
    // holding "versions", 81 an array of one item and 02 the item. CBOR stores a negative n as -1
    // - n, so -1 becomes 20. The Error rows fix two more rules: code comes before detail, and a
    // missing detail is still written, as null (F6), so the map head stays A2.
    const std::vector<Row> rows = {
        {"Hello [2]", std::make_shared<Hello>(std::vector<std::int32_t>{2}),
         bytesOf("01 A1 68 76 65 72 73 69 6F 6E 73 81 02")},
        {"Hello []", std::make_shared<Hello>(std::vector<std::int32_t>{}),
         bytesOf("01 A1 68 76 65 72 73 69 6F 6E 73 80")},
        {"HelloAck 2", std::make_shared<HelloAck>(2), bytesOf("02 A1 67 76 65 72 73 69 6F 6E 02")},
        {"HelloAck -1", std::make_shared<HelloAck>(-1), bytesOf("02 A1 67 76 65 72 73 69 6F 6E 20")},
        {"KeepAlive", KeepAlive::instance(), bytesOf("0B A0")},
        {"Bye", Bye::instance(), bytesOf("0C A0")},
        {"Error without detail", std::make_shared<Error>(ErrorCode::PROTOCOL_ERROR),
         bytesOf("0D A2 64 63 6F 64 65 6E 50 52 4F 54 4F 43 4F 4C 5F 45 52 52 4F 52 66 64 65 74 61 69 6C F6")},
        {"Error with detail", std::make_shared<Error>(ErrorCode::TOO_LARGE, "x"),
         concat({bytesOf("0D A2 64"), ascii("code"), bytesOf("69"), ascii("TOO_LARGE"), bytesOf("66"), ascii("detail"),
                 bytesOf("61 78")})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(encode(*row.message), row.bytes);
    }
}

TEST(MsgCodec, DecodesWhatItEncodes) {
    // The repeated 3 and the unsorted order must survive, since the list travels as given and is
    // neither sorted nor reduced to a set. The two extremes are the ends of the signed 32-bit
    // range.
    const Hello hello({3, -5, 0, 2'147'483'647, -2'147'483'648, 3});
    EXPECT_EQ(decodeAs<Hello>(encode(hello)), hello);
    const HelloAck ack(-2'147'483'648);
    EXPECT_EQ(decodeAs<HelloAck>(encode(ack)), ack);
    for (const auto code : {ErrorCode::NO_COMMON_VERSION, ErrorCode::PROTOCOL_ERROR, ErrorCode::TOO_LARGE}) {
        const Error bare(code);
        EXPECT_EQ(decodeAs<Error>(encode(bare)), bare);
        // The detail mixes a two-byte character, a space and a four-byte character, so a length
        // counted in characters (3) instead of bytes (7) would break the round trip.
        const Error detailed(code, "\xc3\xbc \xf0\x90\x85\x91");
        EXPECT_EQ(decodeAs<Error>(encode(detailed)), detailed);
    }
    // These compare pointers, not values: decoding a message without fields must hand back the
    // shared instance and not a new object.
    EXPECT_EQ(decode(bytesOf("0B A0")), KeepAlive::instance());
    EXPECT_EQ(decode(bytesOf("0C A0")), Bye::instance());
}

TEST(MsgCodec, ReadsTheBodyConventionsLeniently) {
    const auto version = ascii("version");
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int32_t version;
    };
    // The bodies here are valid CBOR that the encoder would not write itself. Unknown keys, text
    // or integer, are skipped with their whole value, however nested: in "integer keys" 01 maps to
    // an empty map and 20 (-1) to null before version is reached. Tags such as C1 or D8 20 are
    // passed over. Unsigned values up to 2^32 - 1 are accepted and wrap into the signed range: FF
    // FF FF FF is 4294967295, less 2^32 gives -1. On the negative side, 3A 7F FF FF FF is -1 -
    // 2147483647, which is exactly -2^31.
    const std::vector<Row> rows = {
        {"shortest", concat({bytesOf("02 A1 67"), version, bytesOf("02")}), 2},
        {"unknown text key first", concat({bytesOf("02 A2 63 61 62 63 82 01 02 67"), version, bytesOf("02")}), 2},
        {"integer keys", concat({bytesOf("02 A3 01 A0 20 F6 67"), version, bytesOf("02")}), 2},
        {"key behind a tag", concat({bytesOf("02 A1 C1 67"), version, bytesOf("02")}), 2},
        {"value behind tags", concat({bytesOf("02 A1 67"), version, bytesOf("C1 D8 20 02")}), 2},
        {"indefinite map", concat({bytesOf("02 BF 67"), version, bytesOf("02 FF")}), 2},
        {"key as indefinite text", bytesOf("02 A1 7F 63 76 65 72 64 73 69 6F 6E FF 02"), 2},
        {"wide head", concat({bytesOf("02 A1 67"), version, bytesOf("1B 00 00 00 00 00 00 00 02")}), 2},
        {"repeated key: the later counts",
         concat({bytesOf("02 A2 67"), version, bytesOf("01 67"), version, bytesOf("07")}), 7},
        {"upper half taken modulo 2^32", concat({bytesOf("02 A1 67"), version, bytesOf("1A FF FF FF FF")}), -1},
        {"2^31 reads as -2^31", concat({bytesOf("02 A1 67"), version, bytesOf("1A 80 00 00 00")}), -2'147'483'648},
        {"-2^31", concat({bytesOf("02 A1 67"), version, bytesOf("3A 7F FF FF FF")}), -2'147'483'648},
        {"unknown key holding an empty map and deep items",
         concat({bytesOf("02 A2 61 78 A1 01 9F 80 FF 67"), version, bytesOf("05")}), 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decodeAs<HelloAck>(row.bytes).version(), row.version);
    }
}

TEST(MsgCodec, ReadsOptionalTextAndIllFormedUtf8) {
    // Each piece carries its own text head (64 for the 4 bytes of "code", 6E for the 14 of the
    // value), so the pieces can be put in different orders under a map head that matches the
    // number of pairs.
    const auto code = concat({bytesOf("64"), ascii("code"), bytesOf("6E"), ascii("PROTOCOL_ERROR")});
    const auto detail = concat({bytesOf("66"), ascii("detail")});
    // A detail that is left out reads the same as one sent as null, although the encoder writes
    // the null.
    EXPECT_EQ(decodeAs<Error>(concat({bytesOf("0D A1"), code})), Error(ErrorCode::PROTOCOL_ERROR));
    EXPECT_EQ(decodeAs<Error>(concat({bytesOf("0D A2"), code, detail, bytesOf("F6")})),
              Error(ErrorCode::PROTOCOL_ERROR));
    // Ill-formed sequences read as U+FFFD, one per maximal subpart; chunks are joined.
    EXPECT_EQ(decodeAs<Error>(concat({bytesOf("0D A2"), code, detail, bytesOf("65 61 FF E2 82 62")})).detail(),
              "a\xEF\xBF\xBD\xEF\xBF\xBD"
              "b");
    // 7F opens a text in chunks and FF closes it: "a", an empty chunk (60) and "bc" join to "abc".
    // The empty chunk must not end the text early.
    EXPECT_EQ(decodeAs<Error>(concat({bytesOf("0D A2"), code, detail, bytesOf("7F 61 61 60 62 62 63 FF")})).detail(),
              "abc");
    // Fields are found by key and not by position, so detail may come before code.
    EXPECT_EQ(decodeAs<Error>(concat({bytesOf("0D A2"), detail, bytesOf("F6"), code})),
              Error(ErrorCode::PROTOCOL_ERROR));
}

TEST(MsgCodec, RefusesInTheDecodeOrder) {
    const auto hello = concat({bytesOf("01 A1 68"), ascii("versions")});
    const auto ack = concat({bytesOf("02 A1 67"), ascii("version")});
    const auto code = concat({bytesOf("64"), ascii("code")});
    const auto detail = concat({bytesOf("66"), ascii("detail")});
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message; // exact, or a prefix when it ends in ": "
    };
    // The rows follow the order of the checks: length, type byte, a scan of the body as CBOR, then
    // the reading of fields. That order decides which message wins when several things are wrong:
    // FF FF reports the unknown type and not its bad body, and 02 1C fails in the scan, where the
    // low five bits of 1C are 28. Scan failures say "malformed body: ", reading failures name the
    // type. The range rows sit one step outside what the lenient test accepts: 2^32, and 3A 80 00
    // 00 00, which is -2^31 - 1.
    const std::vector<Row> rows = {
        {"empty", {}, "message too short: 0 bytes"},
        {"type byte only", bytesOf("0B"), "message too short: 1 bytes"},
        {"unassigned 0x0e", bytesOf("0E A0"), "unknown message type 0xe"},
        {"unassigned 0x00", bytesOf("00 A0"), "unknown message type 0x0"},
        {"unassigned 0x29", bytesOf("29 A0"), "unknown message type 0x29"},
        {"unassigned 0xff before a bad body", bytesOf("FF FF"), "unknown message type 0xff"},
        {"scanner before reader", bytesOf("02 1C"), "malformed body: reserved additional info 28"},
        {"empty map as detail",
         concat({bytesOf("0D A2"), code, bytesOf("6E"), ascii("PROTOCOL_ERROR"), detail, bytesOf("A0")}),
         "malformed body: empty map in place of null"},
        {"byte appended", concat({ack, bytesOf("02 00")}), "malformed body for type 0x2: "},
        {"KeepAlive with a byte appended", bytesOf("0B A0 A0"), "malformed body for type 0xb: "},
        {"2^32 as a 32-bit field", concat({ack, bytesOf("1B 00 00 00 01 00 00 00 00")}),
         "malformed body for type 0x2: "},
        {"below -2^31", concat({ack, bytesOf("3A 80 00 00 00")}), "malformed body for type 0x2: "},
        {"integer body", bytesOf("02 05"), "malformed body for type 0x2: "},
        {"KeepAlive with an array body", bytesOf("0B 80"), "malformed body for type 0xb: "},
        {"missing version", bytesOf("02 A0"), "malformed body for type 0x2: missing field version"},
        {"missing versions", bytesOf("01 A1 01 02"), "malformed body for type 0x1: missing field versions"},
        {"missing code", concat({bytesOf("0D A1"), detail, bytesOf("F6")}),
         "malformed body for type 0xd: missing field code"},
        {"unknown code name", concat({bytesOf("0D A1"), code, bytesOf("64"), ascii("NOPE")}),
         "malformed body for type 0xd: "},
        {"code as integer", concat({bytesOf("0D A1"), code, bytesOf("01")}), "malformed body for type 0xd: "},
        {"null for a required value", concat({ack, bytesOf("F6")}), "malformed body for type 0x2: "},
        {"null behind a tag as detail",
         concat({bytesOf("0D A2"), code, bytesOf("69"), ascii("TOO_LARGE"), detail, bytesOf("C1 F6")}),
         "malformed body for type 0xd: "},
        {"byte-string key", concat({bytesOf("02 A2 41 00 00"), ascii("\x67version\x02")}),
         "malformed body for type 0x2: "},
        {"array key", concat({bytesOf("02 A2 80 00 67"), ascii("version"), bytesOf("02")}),
         "malformed body for type 0x2: "},
        {"versions as byte string", concat({hello, bytesOf("41 02")}), "malformed body for type 0x1: "},
        {"version as float", concat({ack, bytesOf("F9 3C 00")}), "malformed body for type 0x2: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto failure = test::wireFailureOf([&] { decode(row.bytes); });
        // Whatever stage refuses, decoding reports the same code; only the text and the cause tell
        // the stages apart.
        EXPECT_EQ(failure.code(), ErrorCode::PROTOCOL_ERROR);
        test::expectFailureMessage(failure, row.message);
        // A reading failure travels as the cause; the codec's own refusals have none.
        if (row.message.starts_with("malformed body for type")) {
            // An exception_ptr does not reveal the type it holds, so the cause is thrown again and
            // sorted by the catch clauses. Catching BodyReadError is the passing case, which is
            // why that handler is empty.
            try {
                std::rethrow_exception(failure.cause());
            } catch (const BodyReadError&) {
            } catch (...) {
                ADD_FAILURE() << "cause is not the reading failure";
            }
        } else {
            EXPECT_EQ(failure.cause(), nullptr);
        }
    }
}

TEST(MsgCodec, RefusesAnUnpairedSurrogateAtAnyDepthAndWritesNothing) {
    // ED A0 80 is the high surrogate U+D800 in three-byte form, which a std::string can hold but
    // UTF-8 does not allow. Two letters stand before it, hence index 2.
    const auto failure = test::wireFailureOf([] { encode(Error(ErrorCode::PROTOCOL_ERROR, "ab\xED\xA0\x80")); });
    EXPECT_EQ(failure.code(), ErrorCode::PROTOCOL_ERROR);
    EXPECT_EQ(failure.message(), "unpaired surrogate at index 2");
}

// A sender that reuses one buffer must never find part of a refused message in it.
TEST(MsgCodec, LeavesNoPartialMessageInAReusedBuffer) {
    struct Row {
        const char* name;
        std::shared_ptr<const Msg> message;
        ErrorCode code;
    };
    // The rows fail at different points of an encoding. In the first, code precedes detail, so
    // bytes are already out when the text is refused and have to be taken back. The last payload
    // is 9 MiB, above the 8 MiB that Chunk::countFor reckons per chunk, and is refused with
    // TOO_LARGE instead of PROTOCOL_ERROR.
    const std::vector<Row> rows = {
        {"text refused after the code was written",
         std::make_shared<const Error>(ErrorCode::PROTOCOL_ERROR, "ab\xED\xA0\x80"), ErrorCode::PROTOCOL_ERROR},
        {"chunk key refused",
         std::make_shared<const Chunk>("e\xED\xA0\x80", 0, std::vector<std::uint8_t>{1}, std::vector<std::uint8_t>{}),
         ErrorCode::PROTOCOL_ERROR},
        {"chunk too large",
         std::make_shared<const Chunk>("e1", 0, std::vector<std::uint8_t>(9'437'184), std::vector<std::uint8_t>{}),
         ErrorCode::TOO_LARGE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The buffer starts with a complete earlier message, so finding it empty after the refusal
        // shows that old content is dropped as well as the partial new one.
        std::vector<std::uint8_t> buffer = encode(HelloAck(2));
        const auto failure = test::wireFailureOf([&] { MsgCodec::instance().encode(*row.message, buffer); });
        EXPECT_EQ(failure.code(), row.code);
        EXPECT_TRUE(buffer.empty()) << "bytes left behind: " << buffer.size();
        MsgCodec::instance().encode(HelloAck(2), buffer);
        EXPECT_EQ(buffer, encode(HelloAck(2))) << "the buffer is usable again";
    }
}

// Python's cbor2 (Debian's python3-cbor2) writes the same maps with the same shortest heads and
// reads our bytes back to the same values.
TEST(MsgCodec, AgreesWithPythonCbor2) {
    if (!test::haveCbor2()) {
        GTEST_SKIP() << "python3-cbor2 is not installed";
    }
    // The version list steps over the sizes of a CBOR head: up to 23 fits in the first byte, 24 to
    // 255 takes one more, 256 to 65535 two, and 65536 four. The long detail does the same for a
    // text length: 30 + 2 + 4 = 36 bytes, past the 23 that fit in the head. Its backslashes are
    // doubled so that Python and not C++ resolves the escapes.
    test::expectCbor2Agrees({
        {"{'versions': [2]}", encode(Hello({2}))},
        {"{'versions': []}", encode(Hello({}))},
        {"{'versions': [-1, 23, 24, 255, 256, 65535, 65536, 2147483647, -2147483648]}",
         encode(Hello({-1, 23, 24, 255, 256, 65535, 65536, 2147483647, -2147483648}))},
        {"{'version': 2}", encode(HelloAck(2))},
        {"{}", encode(*KeepAlive::instance())},
        {"{}", encode(*Bye::instance())},
        {"{'code': 'PROTOCOL_ERROR', 'detail': None}", encode(Error(ErrorCode::PROTOCOL_ERROR))},
        {"{'code': 'NO_COMMON_VERSION', 'detail': 'x' * 30 + '\\u00fc\\U00010151'}",
         encode(Error(ErrorCode::NO_COMMON_VERSION, std::string(30, 'x') + "\xc3\xbc\xf0\x90\x85\x91"))},
    });
}

} // namespace
} // namespace tandrel::wire
