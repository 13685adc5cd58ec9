/*
 * Pins the wire form of the messages from several sides: fixed bytes, round trips, bodies
 * assembled by hand and a second CBOR implementation. Record constructors check their arguments
 * and throw ArgumentError; when the decoder meets the same bad values, the failure surfaces as a
 * PROTOCOL_ERROR with a malformed-body prefix. Encoding has refusals of its own, for broken text
 * and for values that may not leave the device. Where a test pairs two lists it does so by index,
 * so both must keep the same order, and rows run under a scoped trace that names the failing one.
 */
#include "MessageSamples.h"
#include "WireTestSupport.h"
#include "runtime/Failure.h"
#include "wire/FieldTable.h"
#include "wire/TransferRecordFields.h"

#include <gtest/gtest.h>

#include <functional>

namespace tandrel::wire {
namespace {

using namespace test;

// The first byte, 20, is the type code and the rest is one CBOR map. A3 opens three pairs, 6A
// announces a text of 10 bytes ("transferId"), 81 an array of one, and A5 the entry's five pairs.
// The size 5 fits into the single byte 05.
const std::vector<std::uint8_t> kExampleRequest =
    bytesOf("20 A3 6A 74 72 61 6E 73 66 65 72 49 64 62 74 31 67 72 6F 6F 74 49 64 73 81 62 65 30 67 65 6E 74 72 69 65 "
            "73 81 A5 62 69 64 62 65 30 6C 72 65 6C 61 74 69 76 65 50 61 74 68 65 61 2E 74 78 74 64 6B 69 6E 64 64 "
            "46 49 4C 45 64 73 69 7A 65 05 69 6D 65 64 69 61 54 79 70 65 6A 74 65 78 74 2F 70 6C 61 69 6E");

// Spells out the map that the binding messages embed. Key lengths 10 and 14 fit into the head
// bytes 6A and 6E, but CBOR heads hold lengths only up to 23, so the 64-digit digest needs 78
// followed by the length byte 40. The total is 1 + 11 + 3 + 15 + 66 = 96 bytes.
std::vector<std::uint8_t> exampleBindingMap() {
    return concat({bytesOf("A2 6A"), ascii("transferId"), bytesOf("62"), ascii("t1"), bytesOf("6E"),
                   ascii("manifestDigest"), bytesOf("78 40"), ascii(kExampleDigest)});
}

// Encodes a single record without a type byte, so the result can be placed as a value inside a map
// or array built by hand. The record must pass its own constructor first; rows that need an
// invalid record write its map out instead.
template <class T> std::vector<std::uint8_t> recordBytes(const T& record) {
    std::vector<std::uint8_t> out;
    CborWriter writer(out);
    writeRecord(writer, record);
    return out;
}

// Checks both directions against fixed bytes. A round trip alone would miss a mistake that writer
// and reader share, such as a misspelled key.
TEST(Messages, WriteTheExampleEncodingsByteForByteAndReadThemBack) {
    const std::vector<std::uint8_t> key(32, 0x4B);
    const auto binding = exampleBindingMap();
    const std::vector<Sample> samples = {
        sampleOf("PairRequest", PairRequest(key, "A")),
        sampleOf("Offer", Offer({AssetMeta("k", "a.jpg", std::nullopt, 0, std::nullopt)})),
        sampleOf("OfferReply", OfferReply({Decision("k", DecisionKind::RESUME, std::vector<std::uint8_t>{0x05}),
                                           Decision("m", DecisionKind::SKIP)})),
        sampleOf("AssetAbort", AssetAbort("e1")),
        sampleOf("AssetResult", AssetResult("e1", AssetStatus::VERIFIED)),
        sampleOf("TransferRequest", TransferRequest(exampleManifest())),
        sampleOf("TransferAccepted", TransferAccepted(exampleBinding())),
        sampleOf("TransferCancel", TransferCancel(exampleBinding())),
        sampleOf("TransferRejected", TransferRejected(exampleBinding(), TransferRejection::DECLINED)),
    };
    // Entry i is the encoding of sample i. Absent optionals are written as F6, the CBOR null, and
    // not left out: the offer has F6 for size and groupKey, and the second decision has F6 for
    // haveChunks. In the pair request, 58 20 announces a byte string of 32 bytes.
    const std::vector<std::vector<std::uint8_t>> expected = {
        concat({bytesOf("03 A2 69"), ascii("staticKey"), bytesOf("58 20"), key, bytesOf("64"), ascii("name"),
                bytesOf("61 41")}),
        bytesOf("05 A1 65 62 61 74 63 68 81 A5 69 73 6F 75 72 63 65 4B 65 79 61 6B 68 66 69 6C 65 4E 61 6D 65 65 61 "
                "2E 6A 70 67 64 73 69 7A 65 F6 69 63 72 65 61 74 65 64 41 74 00 68 67 72 6F 75 70 4B 65 79 F6"),
        bytesOf("06 A1 65 69 74 65 6D 73 82 A3 69 73 6F 75 72 63 65 4B 65 79 61 6B 64 6B 69 6E 64 66 52 45 53 55 4D "
                "45 6A 68 61 76 65 43 68 75 6E 6B 73 41 05 A3 69 73 6F 75 72 63 65 4B 65 79 61 6D 64 6B 69 6E 64 64 "
                "53 4B 49 50 6A 68 61 76 65 43 68 75 6E 6B 73 F6"),
        bytesOf("09 A1 69 73 6F 75 72 63 65 4B 65 79 62 65 31"),
        bytesOf("0A A2 69 73 6F 75 72 63 65 4B 65 79 62 65 31 66 73 74 61 74 75 73 68 56 45 52 49 46 49 45 44"),
        kExampleRequest,
        concat({bytesOf("21 A1 67"), ascii("binding"), binding}),
        concat({bytesOf("23 A1 67"), ascii("binding"), binding}),
        concat({bytesOf("22 A2 67"), ascii("binding"), binding, bytesOf("66"), ascii("reason"), bytesOf("68"),
                ascii("DECLINED")}),
    };
    for (std::size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(samples[i].name);
        const auto bytes = encode(*samples[i].message);
        EXPECT_EQ(bytes, expected[i]);
        // Decodes the fixed bytes rather than the ones just encoded, so reading is judged even
        // when writing has gone wrong.
        EXPECT_TRUE(samples[i].equalsOriginal(*decode(expected[i])));
    }
    EXPECT_EQ(kExampleRequest.size(), 100u);
    // One type byte, one map head, 8 bytes for the key "binding" and the 96-byte binding map make
    // 106.
    EXPECT_EQ(encode(TransferAccepted(exampleBinding())).size(), 106u);
    // The rejection adds a 7-byte key "reason" and a 9-byte text "DECLINED" to those 106 bytes,
    // which gives 122.
    EXPECT_EQ(encode(TransferRejected(exampleBinding(), TransferRejection::DECLINED)).size(), 122u);
}

TEST(Messages, EveryTypeRoundTripsThroughTheCodec) {
    const auto samples = everyMessageType();
    // Stops the test on a mismatch, because the loop below indexes codes by sample position and a
    // longer sample list would read past its end.
    ASSERT_EQ(samples.size(), 22u);
    // The codes are not contiguous: 1 to 13 are followed by 32 to 40, so a code cannot be derived
    // from the position.
    const std::vector<int> codes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 32, 33, 34, 35, 36, 37, 38, 39, 40};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto& sample = samples[i];
        SCOPED_TRACE(sample.name);
        const auto bytes = encode(*sample.message);
        // Uses at() so that an empty encoding throws and fails the test instead of reading out of
        // bounds.
        EXPECT_EQ(bytes.at(0), codes[i]);
        const auto decoded = decode(bytes);
        EXPECT_EQ(decoded->typeCode(), codes[i]);
        EXPECT_TRUE(sample.equalsOriginal(*decoded));
        // Encoding the decoded copy must give the same bytes, which also catches a field that is
        // lost in reading but ignored by the comparison.
        EXPECT_EQ(encode(*decoded), bytes) << "encoding is not deterministic";
        // Checks the class split both ways: messages from code 32 upwards derive from
        // TransferControl, and those up to 13 do not.
        EXPECT_EQ(dynamic_cast<const TransferControl*>(decoded.get()) != nullptr, codes[i] >= 32);
    }
}

// Covers the checks that run in the constructors, before any codec is involved. The exact message
// matters, because the decoder passes it on after its prefix.
TEST(Messages, RecordChecksRefuseWhenBuilt) {
    struct Row {
        const char* name;
        // Construction is deferred into a callable, since the constructor is expected to throw and
        // would otherwise end the test while the table is being filled.
        std::function<void()> build;
        const char* message;
    };
    const std::string digest(64, 'a');
    // A digest or hash is exactly 64 lower-case hex digits, so rows try 63, 65, upper case and the
    // letter g. A checkpoint index must lie in 0 to 2'147'483'646 and its size in 1 to 8'388'608.
    // Rows with two faults fix the order of the checks: a blank id is reported before a bad
    // digest, and a bad range before a bad hash. Blank includes whitespace beyond ASCII:
    // \xE3\x80\x80 is the ideographic space U+3000.
    const std::vector<Row> rows = {
        {"binding: blank id", [] { TransferBinding(" \t", kExampleDigest); }, "transfer id is empty"},
        {"binding: blank id comes first", [] { TransferBinding("", "x"); }, "transfer id is empty"},
        {"binding: 63 digits", [] { TransferBinding("t", std::string(63, 'a')); }, "invalid manifest digest"},
        {"binding: 65 digits", [] { TransferBinding("t", std::string(65, 'a')); }, "invalid manifest digest"},
        {"binding: upper case", [] { TransferBinding("t", std::string(64, 'A')); }, "invalid manifest digest"},
        {"binding: not hex", [] { TransferBinding("t", std::string(63, 'a') + "g"); }, "invalid manifest digest"},
        {"binding: empty digest", [] { TransferBinding("t", ""); }, "invalid manifest digest"},
        {"request: blank id", [] { TransferRequest(" ", {"e0"}, {exampleEntry()}); }, "transfer id is empty"},
        {"request: no roots", [] { TransferRequest("t", {}, {exampleEntry()}); }, "empty transfer manifest"},
        {"request: no entries", [] { TransferRequest("t", {"e0"}, {}); }, "empty transfer manifest"},
        {"request: duplicate root",
         [] {
             // The root names an existing entry, so the repetition is the one fault in this
             // request.
             TransferRequest("t", {"e0", "e0"}, {exampleEntry()});
         },
         "duplicate root id"},
        {"checkpoint: index -1", [&] { TransferChunkCheckpoint(-1, 1, digest); }, "invalid checkpoint range"},
        {"checkpoint: index 2^31-1", [&] { TransferChunkCheckpoint(2'147'483'647, 1, digest); },
         "invalid checkpoint range"},
        {"checkpoint: size 0", [&] { TransferChunkCheckpoint(0, 0, digest); }, "invalid checkpoint range"},
        {"checkpoint: size 8 MiB + 1", [&] { TransferChunkCheckpoint(0, 8'388'609, digest); },
         "invalid checkpoint range"},
        {"checkpoint: range before hash", [] { TransferChunkCheckpoint(0, 0, "x"); }, "invalid checkpoint range"},
        {"checkpoint: upper-case hash", [] { TransferChunkCheckpoint(0, 1, std::string(64, 'A')); },
         "invalid checkpoint hash"},
        {"checkpoint: 63 digits", [] { TransferChunkCheckpoint(0, 1, std::string(63, 'a')); },
         "invalid checkpoint hash"},
        {"checkpoint: 65 digits", [] { TransferChunkCheckpoint(0, 1, std::string(65, 'a')); },
         "invalid checkpoint hash"},
        {"state: blank id", [] { TransferEntryState("   "); }, "empty entry state id"},
        {"state: repeated index",
         [&] {
             // Indexes must rise strictly, so two equal ones are refused with the same message as
             // falling ones.
             TransferEntryState("e0", {TransferChunkCheckpoint(0, 1, digest), TransferChunkCheckpoint(0, 1, digest)});
         },
         "checkpoints must be unique and ordered"},
        {"state: falling index",
         [&] {
             TransferEntryState("e0", {TransferChunkCheckpoint(3, 1, digest), TransferChunkCheckpoint(1, 1, digest)});
         },
         "checkpoints must be unique and ordered"},
        {"state: order checked before result",
         [&] {
             // This state has two faults: its checkpoints fall from 3 to 1, and it combines
             // checkpoints with a result. The ordering message shows which check runs first.
             TransferEntryState("e0", {TransferChunkCheckpoint(3, 1, digest), TransferChunkCheckpoint(1, 1, digest)},
                                {verifiedResult()});
         },
         "checkpoints must be unique and ordered"},
        {"state: retryable result",
         [] {
             // A retryable result does not count as completed. The boundary test below shows that
             // verified and failed results do.
             TransferEntryState("e0", TransferItemResult("e0", TransferItemStatus::RETRYABLE, 0, std::nullopt,
                                                         TransferFailure::IO_ERROR));
         },
         "invalid completed entry state"},
        {"state: two results",
         [] {
             // The three-argument form takes a list of results, so it can express two of them, but
             // a state accepts at most one.
             TransferEntryState("e0", {}, {verifiedResult(), verifiedResult()});
         },
         "invalid completed entry state"},
        {"state: result of another entry", [] { TransferEntryState("e9", verifiedResult()); },
         "invalid completed entry state"},
        {"state: result with a checkpoint",
         [&] { TransferEntryState("e0", {TransferChunkCheckpoint(0, 1, digest)}, {verifiedResult()}); },
         "invalid completed entry state"},
        {"abort: empty id", [] { TransferEntryAbort("", TransferFailure::IO_ERROR); }, "empty aborted entry id"},
        {"abort: blank id", [] { TransferEntryAbort("\xE3\x80\x80 ", TransferFailure::IO_ERROR); },
         "empty aborted entry id"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An exception of another type is not caught here and reaches the test framework, which
        // reports it as a failure of this test.
        try {
            row.build();
            ADD_FAILURE() << "accepted";
        } catch (const runtime::ArgumentError& error) {
            EXPECT_EQ(error.message(), row.message);
        }
    }
}

// Holds the accepting side of the limits above, so a check that became too strict fails here.
TEST(Messages, RecordChecksAcceptTheirBoundaries) {
    const std::string digest(64, 'f');
    EXPECT_NO_THROW(TransferChunkCheckpoint(0, 1, digest));
    // Largest index and largest size together. The digest starts with each of the 16 hex digits
    // and is padded with 48 zeros to 64.
    EXPECT_NO_THROW(TransferChunkCheckpoint(2'147'483'646, 8'388'608, "0123456789abcdef" + std::string(48, '0')));
    // Indexes 0, 2 and 5 leave gaps. Order and uniqueness are required, contiguity is not.
    EXPECT_NO_THROW(
        TransferEntryState("e0", {TransferChunkCheckpoint(0, 1, digest), TransferChunkCheckpoint(2, 1, digest),
                                  TransferChunkCheckpoint(5, 1, digest)}));
    // result() gives an optional: a state built with a result hands back an equal one, and a state
    // with just an id gives nullopt.
    EXPECT_EQ(TransferEntryState("e1", failedResult()).result(), failedResult());
    EXPECT_EQ(TransferEntryState("e0", verifiedResult()).result(), verifiedResult());
    EXPECT_EQ(TransferEntryState("e0").result(), std::nullopt);
    // Walks the enumeration itself, so a reason added later is covered without a change here.
    for (const auto reason : transfer::enumValues<TransferRejection>()) {
        EXPECT_NO_THROW(TransferRejected(exampleBinding(), reason));
    }
}

// A failed check or reading rule of any record, at any depth, fails the whole message with the
// codec's malformed-body error; a record's own check carries its message.
TEST(Messages, RefuseBadBodiesAsMalformed) {
    using cb::array;
    using cb::integer;
    using cb::map;
    using cb::null;
    using cb::text;
    const auto binding = exampleBindingMap();
    // Encodes a valid entry through the real writer, so rows about roots or duplicate ids do not
    // fail because of the entry.
    const auto entry = [](std::string id, std::string path) {
        return recordBytes(TransferEntry(std::move(id), std::move(path), TransferContentKind::FILE, 1, std::nullopt));
    };
    // Roots and entries arrive already encoded, which lets a row pass lists that the
    // TransferRequest constructor would refuse.
    const auto request = [](std::vector<std::uint8_t> roots, std::vector<std::uint8_t> entries) {
        return cb::message(0x20, map({{"transferId", text("t")}, {"rootIds", roots}, {"entries", entries}}));
    };
    // Written as a plain map because TransferChunkCheckpoint throws on the bad ranges and hashes
    // these rows need to put on the wire.
    const auto checkpoint = [](std::int64_t index, std::int64_t size, std::string digest) {
        return map({{"index", integer(index)}, {"size", integer(size)}, {"digest", text(digest)}});
    };
    const auto ready = [&](std::vector<std::uint8_t> state) {
        return cb::message(0x24, map({{"binding", binding}, {"items", array({state})}}));
    };
    // Leaves out savedPath, which is allowed to be absent, so a row using this fails for its
    // status or failure and not for the missing key.
    const auto result = [](std::string status, std::vector<std::uint8_t> failure) {
        return map({{"entryId", text("e0")}, {"status", text(status)}, {"bytes", integer(0)}, {"failure", failure}});
    };
    const std::string digest(64, 'c');
    // Takes the pairs of one asset map, so a row can drop a single key and keep the others valid.
    const auto assetMeta = [](std::vector<std::pair<std::string, std::vector<std::uint8_t>>> entries) {
        return cb::message(0x05, map({{"batch", array({map(entries)})}}));
    };
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message; // exact, or a prefix when it ends in ": "
    };
    // Messages ending in ": " leave the reader's wording open, while a record's own check is
    // matched in full. The type appears as lower-case hex without padding, as in 0x3 and 0xa.
    // Nullable does not mean optional: an asset without size or groupKey is refused although null
    // is accepted for both. Enumeration names are case-sensitive, so "verified" and "file" are
    // unknown. The list is not const because the loop below appends to it.
    std::vector<Row> rows = {
        {"pair request without name", cb::message(0x03, map({{"staticKey", cb::bytes({})}})),
         "malformed body for type 0x3: "},
        {"asset meta without size",
         assetMeta(
             {{"sourceKey", text("k")}, {"fileName", text("f")}, {"createdAt", integer(0)}, {"groupKey", null()}}),
         "malformed body for type 0x5: "},
        {"asset meta without group key",
         assetMeta({{"sourceKey", text("k")}, {"fileName", text("f")}, {"size", null()}, {"createdAt", integer(0)}}),
         "malformed body for type 0x5: "},
        {"decision of unknown kind",
         cb::message(0x06, map({{"items", array({map({{"sourceKey", text("k")}, {"kind", text("MAYBE")}})})}})),
         "malformed body for type 0x6: "},
        {"asset end without chunk count",
         cb::message(0x08, map({{"sourceKey", text("k")}, {"totalSize", integer(0)}, {"digest", cb::bytes({})}})),
         "malformed body for type 0x8: "},
        {"asset result of unknown status",
         cb::message(0x0A, map({{"sourceKey", text("k")}, {"status", text("verified")}})),
         "malformed body for type 0xa: "},
        {"request without entries", cb::message(0x20, map({{"transferId", text("t")}, {"rootIds", array({})}})),
         "malformed body for type 0x20: "},
        {"request with empty entries", request(array({text("e0")}), array({})),
         "malformed body for type 0x20: empty transfer manifest"},
        {"request with empty roots", request(array({}), array({entry("e0", "a")})),
         "malformed body for type 0x20: empty transfer manifest"},
        {"request whose valid entries share an id",
         request(array({text("e0")}), array({entry("e0", "a"), entry("e0", "b")})),
         "malformed body for type 0x20: duplicate entry id"},
        {"request with a repeated root", request(array({text("e0"), text("e0")}), array({entry("e0", "a")})),
         "malformed body for type 0x20: duplicate root id"},
        {"request with a bad entry path",
         request(
             array({text("e0")}),
             array({map(
                 {{"id", text("e0")}, {"relativePath", text("x/../a")}, {"kind", text("FILE")}, {"size", null()}})})),
         "malformed body for type 0x20: invalid relative path"},
        {"request entry without size",
         request(
             array({text("e0")}),
             array({map(
                 {{"id", text("e0")}, {"relativePath", text("a")}, {"kind", text("FILE")}, {"mediaType", null()}})})),
         "malformed body for type 0x20: "},
        {"request entry of unknown kind",
         request(
             array({text("e0")}),
             array({map({{"id", text("e0")}, {"relativePath", text("a")}, {"kind", text("file")}, {"size", null()}})})),
         "malformed body for type 0x20: "},
        {"accepted with upper-case digest",
         cb::message(0x21, map({{"binding",
                                 map({{"transferId", text("t1")}, {"manifestDigest", text(std::string(64, 'A'))}})}})),
         "malformed body for type 0x21: invalid manifest digest"},
        {"accepted with blank id and bad digest",
         cb::message(0x21, map({{"binding", map({{"transferId", text(" ")}, {"manifestDigest", text("")}})}})),
         "malformed body for type 0x21: transfer id is empty"},
        {"accepted whose binding lacks the digest",
         cb::message(0x21, map({{"binding", map({{"transferId", text("t1")}})}})), "malformed body for type 0x21: "},
        {"rejected without reason", cb::message(0x22, map({{"binding", binding}})), "malformed body for type 0x22: "},
        {"rejected of unknown reason", cb::message(0x22, map({{"binding", binding}, {"reason", text("NOPE")}})),
         "malformed body for type 0x22: "},
        {"cancel with blank id",
         cb::message(0x23, map({{"binding", map({{"transferId", text("")}, {"manifestDigest", text(digest)}})}})),
         "malformed body for type 0x23: transfer id is empty"},
        {"ready without items", cb::message(0x24, map({{"binding", binding}})), "malformed body for type 0x24: "},
        {"ready with repeated checkpoints",
         ready(map({{"entryId", text("e0")}, {"chunks", array({checkpoint(0, 1, digest), checkpoint(0, 1, digest)})}})),
         "malformed body for type 0x24: checkpoints must be unique and ordered"},
        {"ready with the largest index",
         ready(map({{"entryId", text("e0")}, {"chunks", array({checkpoint(2'147'483'647, 1, digest)})}})),
         "malformed body for type 0x24: invalid checkpoint range"},
        {"ready with an upper-case checkpoint hash",
         ready(map({{"entryId", text("e0")}, {"chunks", array({checkpoint(0, 1, std::string(64, 'C'))})}})),
         "malformed body for type 0x24: invalid checkpoint hash"},
        {"ready with a checkpoint without digest",
         ready(map({{"entryId", text("e0")}, {"chunks", array({map({{"index", integer(0)}, {"size", integer(1)}})})}})),
         "malformed body for type 0x24: "},
        {"ready with a blank entry state id", ready(map({{"entryId", text("\t")}})),
         "malformed body for type 0x24: empty entry state id"},
        {"ready with a retryable result",
         ready(map({{"entryId", text("e0")}, {"completed", array({result("RETRYABLE", text("IO_ERROR"))})}})),
         "malformed body for type 0x24: invalid completed entry state"},
        {"finished with a verified result that failed",
         cb::message(0x25, map({{"binding", binding}, {"items", array({result("VERIFIED", text("CORRUPT"))})}})),
         "malformed body for type 0x25: item failure does not match status"},
        {"finished with a result without bytes",
         cb::message(0x25, map({{"binding", binding},
                                {"items", array({map({{"entryId", text("e0")}, {"status", text("VERIFIED")}})})}})),
         "malformed body for type 0x25: "},
        {"entry abort with a blank id", cb::message(0x26, map({{"entryId", text("  ")}, {"reason", text("IO_ERROR")}})),
         "malformed body for type 0x26: empty aborted entry id"},
        {"entry abort without reason", cb::message(0x26, map({{"entryId", text("e0")}})),
         "malformed body for type 0x26: "},
        {"entry abort of unknown reason", cb::message(0x26, map({{"entryId", text("e0")}, {"reason", text("OOPS")}})),
         "malformed body for type 0x26: "},
        {"resume request without binding", cb::message(0x27, map({})), "malformed body for type 0x27: "},
        {"resume reply without binding", cb::message(0x28, map({{"rejection", null()}})),
         "malformed body for type 0x28: "},
        {"resume reply of unknown rejection",
         cb::message(0x28, map({{"binding", binding}, {"rejection", text("LATER")}})),
         "malformed body for type 0x28: "},
        {"binding where a record's map is an integer", cb::message(0x21, map({{"binding", integer(1)}})),
         "malformed body for type 0x21: "},
    };
    // Failures that only this device sets are names no peer may send, wherever a failure travels.
    for (const char* local : {"UNREACHABLE", "RECEIVING_DISABLED"}) {
        const std::string name(local);
        // The row name keeps just a pointer, which stays valid because local points to a string
        // literal.
        rows.push_back({local, cb::message(0x26, map({{"entryId", text("e0")}, {"reason", text(name)}})),
                        "malformed body for type 0x26: local-only enumeration name"});
        // The same name inside a finished result, one level deeper than in the entry abort, must
        // be refused with the same text.
        rows.push_back(
            {local, cb::message(0x25, map({{"binding", binding}, {"items", array({result("FAILED", text(name))})}})),
             "malformed body for type 0x25: local-only enumeration name"});
        // The third place a failure can appear is the completed result of an entry state, nested
        // inside the items list of a ready message.
        rows.push_back({local,
                        ready(map({{"entryId", text("e0")}, {"completed", array({result("FAILED", text(name))})}})),
                        "malformed body for type 0x24: local-only enumeration name"});
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto failure = wireFailureOf([&] { decode(row.bytes); });
        EXPECT_EQ(failure.code(), ErrorCode::PROTOCOL_ERROR);
        // Accepts either an exact message or a prefix, following the rule noted at Row.
        expectFailureMessage(failure, row.message);
        // The wire error has to keep the original error as its cause, so the detail behind the
        // generic prefix is not lost.
        EXPECT_NE(failure.cause(), nullptr);
    }
}

// Shows which keys a peer may leave out and what value then takes their place. The comparison is
// on the decoded message and not on bytes, because the writer puts null where these bodies have no
// key, so encoding again would not reproduce them.
TEST(Messages, ReadAbsentDefaultsAndUnknownKeys) {
    using cb::array;
    using cb::map;
    using cb::null;
    using cb::text;
    const auto binding = exampleBindingMap();
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        Sample expected;
    };
    // A missing haveChunks and a null one both read as no bitmap, whereas an empty byte string
    // stays an empty bitmap. An entry state with just its id gets no checkpoints and no result.
    // The unknown key "later" stands before "binding" and holds a nested map, so the reader must
    // skip the whole value to find the binding behind it. Samples have an empty name here because
    // the row supplies the trace text.
    const std::vector<Row> rows = {
        {"entry without media type, size null",
         cb::message(0x20, map({{"transferId", text("t")},
                                {"rootIds", array({text("e0")})},
                                {"entries", array({map({{"id", text("e0")},
                                                        {"relativePath", text("a")},
                                                        {"kind", text("TEXT")},
                                                        {"size", null()}})})}})),
         sampleOf("",
                  TransferRequest("t", {"e0"},
                                  {TransferEntry("e0", "a", TransferContentKind::TEXT, std::nullopt, std::nullopt)}))},
        {"result without saved path and failure",
         cb::message(
             0x25,
             map({{"binding", binding},
                  {"items",
                   array({map({{"entryId", text("e0")}, {"status", text("VERIFIED")}, {"bytes", cb::integer(5)}})})}})),
         sampleOf("", TransferFinished(exampleBinding(), {TransferItemResult("e0", TransferItemStatus::VERIFIED, 5)}))},
        {"decision without bitmap",
         cb::message(0x06, map({{"items", array({map({{"sourceKey", text("k")}, {"kind", text("NEW")}})})}})),
         sampleOf("", OfferReply({Decision("k", DecisionKind::NEW)}))},
        {"decision with null bitmap",
         cb::message(
             0x06,
             map({{"items", array({map({{"sourceKey", text("k")}, {"kind", text("NEW")}, {"haveChunks", null()}})})}})),
         sampleOf("", OfferReply({Decision("k", DecisionKind::NEW)}))},
        {"decision with empty bitmap",
         cb::message(0x06, map({{"items", array({map({{"sourceKey", text("k")},
                                                      {"kind", text("RESUME")},
                                                      {"haveChunks", cb::bytes({})}})})}})),
         sampleOf("", OfferReply({Decision("k", DecisionKind::RESUME, std::vector<std::uint8_t>{})}))},
        {"asset meta with null size and group key",
         cb::message(0x05, map({{"batch", array({map({{"sourceKey", text("k")},
                                                      {"fileName", text("f")},
                                                      {"size", null()},
                                                      {"createdAt", cb::integer(-1)},
                                                      {"groupKey", null()}})})}})),
         sampleOf("", Offer({AssetMeta("k", "f", std::nullopt, -1, std::nullopt)}))},
        {"entry state holding only its id",
         cb::message(0x24, map({{"binding", binding}, {"items", array({map({{"entryId", text("e0")}})})}})),
         sampleOf("", TransferReady(exampleBinding(), {TransferEntryState("e0")}))},
        {"resume reply without rejection", cb::message(0x28, map({{"binding", binding}})),
         sampleOf("", TransferResumeReply(exampleBinding()))},
        {"accepted with a key it does not know",
         cb::message(0x21, map({{"later", map({{"x", array({})}})}, {"binding", binding}})),
         sampleOf("", TransferAccepted(exampleBinding()))},
        {"pair accept with an empty key and name",
         cb::message(0x04, map({{"staticKey", cb::bytes({})}, {"name", text("")}})), sampleOf("", PairAccept({}, ""))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.expected.equalsOriginal(*decode(row.bytes)));
    }
}

// Marks the boundary of validation: these messages must travel unchanged even with negative
// counts, empty keys or a digest of 31 bytes. Adding a check to one of these types would break
// this test.
TEST(Messages, RecordsThatCheckNothingCarryAnyValue) {
    // The smallest 64-bit value is written as a subtraction because 9'223'372'036'854'775'808 does
    // not fit a signed literal. It is also an edge for CBOR, which stores a negative n as -1 - n,
    // here 9'223'372'036'854'775'807.
    const std::vector<Sample> samples = {
        sampleOf("chunk", Chunk("", -7, {}, std::vector<std::uint8_t>(31, 1))),
        sampleOf("asset end", AssetEnd("", -1, -2'147'483'648, {})),
        sampleOf("offer", Offer({AssetMeta("", "", -9'223'372'036'854'775'807 - 1, -1, "")})),
        sampleOf("empty offer", Offer({})),
        sampleOf("decision", OfferReply({Decision("", DecisionKind::SKIP, std::vector<std::uint8_t>{0, 0})})),
        sampleOf("rejected as timed out", TransferRejected(exampleBinding(), TransferRejection::TIMED_OUT)),
        sampleOf("ready with no items", TransferReady(exampleBinding(), {})),
    };
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.name);
        EXPECT_TRUE(sample.equalsOriginal(*decode(encode(*sample.message))));
    }
}

// Equality and hashing must follow the contents and not the storage, so messages can be compared
// after decoding and used as hash keys.
TEST(Messages, CompareAndHashByValue) {
    const std::vector<std::uint8_t> key(32, 7);
    // The key is copied into a second vector, so comparing buffer addresses would fail here.
    EXPECT_EQ(PairRequest(key, "a"), PairRequest(std::vector<std::uint8_t>(key), "a"));
    // Equal values must hash equally. Unequal hashes are not asserted for unequal values, since
    // collisions are legal.
    EXPECT_EQ(std::hash<PairRequest>{}(PairRequest(key, "a")),
              std::hash<PairRequest>{}(PairRequest(std::vector<std::uint8_t>(key), "a")));
    EXPECT_NE(PairRequest(key, "a"), PairRequest(key, "b"));

    const Chunk chunk("e0", 1, {1, 2, 3}, digestBytes());
    EXPECT_EQ(chunk, Chunk("e0", 1, {1, 2, 3}, digestBytes()));
    EXPECT_EQ(std::hash<Chunk>{}(chunk), std::hash<Chunk>{}(Chunk("e0", 1, {1, 2, 3}, digestBytes())));
    EXPECT_NE(chunk, Chunk("e0", 1, {1, 2, 4}, digestBytes()));
    auto otherDigest = digestBytes();
    // Flips the lowest bit of the last byte, from 0xBF to 0xBE, so a comparison that stopped early
    // would miss the difference.
    otherDigest[31] ^= 1;
    EXPECT_NE(chunk, Chunk("e0", 1, {1, 2, 3}, otherDigest));

    // No bitmap and an empty bitmap are different values, matching null and an empty byte string
    // on the wire.
    EXPECT_NE(Decision("k", DecisionKind::RESUME), Decision("k", DecisionKind::RESUME, std::vector<std::uint8_t>{}));
    EXPECT_EQ(AssetMeta("k", "f", std::nullopt, 0, std::nullopt), AssetMeta("k", "f", std::nullopt, 0, std::nullopt));

    const TransferEntryState a("a");
    const TransferEntryState b("b");
    // Item order is part of the value: the same two states in reverse make a different message.
    EXPECT_NE(TransferReady(exampleBinding(), {a, b}), TransferReady(exampleBinding(), {b, a}));
    EXPECT_EQ(std::hash<TransferReady>{}(TransferReady(exampleBinding(), {a, b})),
              std::hash<TransferReady>{}(TransferReady(exampleBinding(), {a, b})));
    // A reply without a rejection must not equal one that carries a reason.
    EXPECT_NE(TransferResumeReply(exampleBinding()),
              TransferResumeReply(exampleBinding(), TransferRejection::DECLINED));
    EXPECT_NE(TransferBinding("t1", std::string(64, 'a')), TransferBinding("t1", std::string(64, 'b')));
    EXPECT_EQ(std::hash<TransferAccepted>{}(TransferAccepted(exampleBinding())),
              std::hash<TransferAccepted>{}(TransferAccepted(TransferBinding("t1", kExampleDigest))));
}

// An omitted field keeps its old value, so copy({}) must equal the original.
TEST(Messages, AssetMetaCopyReplacesOnlyTheGivenFields) {
    const AssetMeta meta("k", "a.jpg", 10, 5, "g");
    EXPECT_EQ(meta.copy({}), meta);
    EXPECT_EQ(meta.copy({.fileName = "b.jpg"}), AssetMeta("k", "b.jpg", 10, 5, "g"));
    // A typed empty optional means "set to none", which differs from leaving the field out: size
    // goes from 10 to none and the group from g to none, while the file name stays a.jpg.
    EXPECT_EQ(meta.copy({.size = std::optional<std::int64_t>(), .groupKey = std::optional<std::string>()}),
              AssetMeta("k", "a.jpg", std::nullopt, 5, std::nullopt));
    // Designated initialisers must follow the declaration order of the fields, so sourceKey has to
    // come before createdAt.
    EXPECT_EQ(meta.copy({.sourceKey = "j", .createdAt = -1}), AssetMeta("j", "a.jpg", 10, -1, "g"));
}

TEST(Messages, PairRequestAndAcceptDifferOnlyInTheTypeByte) {
    const std::vector<std::uint8_t> key(32, 0x11);
    // Not const, because its type byte is overwritten below to turn it into the other message.
    auto request = encode(PairRequest(key, "Telefon"));
    const auto accept = encode(PairAccept(key, "Telefon"));
    ASSERT_EQ(request.size(), accept.size());
    EXPECT_EQ(request[0], 0x03);
    EXPECT_EQ(accept[0], 0x04);
    // After this one byte is changed, the full comparison shows that the two bodies match in keys,
    // order and lengths.
    request[0] = 0x04;
    EXPECT_EQ(request, accept);
}

// The constructors accept the broken text, and the refusal comes from encoding. The rows place it
// at different depths, from a direct field to an entry inside a request.
TEST(Messages, RefuseAnUnpairedSurrogateAtAnyDepth) {
    // The bytes ED B0 80 encode U+DC00, which is half of a surrogate pair and not a character. The
    // two letters before it take positions 0 and 1.
    const std::string bad = "ab\xED\xB0\x80"; // a lone low surrogate at UTF-16 index 2
    struct Row {
        const char* name;
        std::shared_ptr<const Msg> message;
    };
    // Lists are written as std::vector{...} because make_shared cannot deduce a type from a bare
    // braced list.
    const std::vector<Row> rows = {
        {"pair name", std::make_shared<PairRequest>(std::vector<std::uint8_t>{}, bad)},
        {"asset group key", std::make_shared<Offer>(std::vector{AssetMeta("k", "f", std::nullopt, 0, bad)})},
        {"decision key", std::make_shared<OfferReply>(std::vector{Decision(bad, DecisionKind::SKIP)})},
        {"asset end key", std::make_shared<AssetEnd>(bad, 0, 0, std::vector<std::uint8_t>{})},
        {"saved path of a result",
         std::make_shared<TransferFinished>(
             exampleBinding(), std::vector{TransferItemResult("e0", TransferItemStatus::VERIFIED, 0, bad)})},
        {"binding id", std::make_shared<TransferCancel>(TransferBinding(bad, kExampleDigest))},
        {"entry media type",
         std::make_shared<TransferRequest>("t", std::vector<std::string>{"e0"},
                                           std::vector{TransferEntry("e0", "a", TransferContentKind::FILE, 1, bad)})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto failure = wireFailureOf([&] { encode(*row.message); });
        EXPECT_EQ(failure.code(), ErrorCode::PROTOCOL_ERROR);
        // The index counts within the offending string and not within the message, so it is 2 at
        // any depth. This message has no malformed-body prefix, unlike the ones from decoding.
        EXPECT_EQ(failure.message(), "unpaired surrogate at index 2");
    }
}

// A local-only failure is refused on the way out too, so no peer ever sees one; a rejection of the
// same name is one that travels.
TEST(Messages, WriteOnlyTheFailuresThatTravel) {
    for (const auto local : {TransferFailure::UNREACHABLE, TransferFailure::RECEIVING_DISABLED}) {
        SCOPED_TRACE(std::string(transfer::nameOf(local)));
        // Both messages can be built with a local failure, so it can be used inside the device.
        // The check sits in the writer, for a direct reason as well as for one nested in a result.
        const std::vector<std::shared_ptr<const Msg>> messages = {
            std::make_shared<TransferEntryAbort>("e0", local),
            std::make_shared<TransferFinished>(
                exampleBinding(),
                std::vector{TransferItemResult("e0", TransferItemStatus::FAILED, 0, std::nullopt, local)}),
        };
        for (const auto& message : messages) {
            const auto failure = wireFailureOf([&] { encode(*message); });
            EXPECT_EQ(failure.code(), ErrorCode::PROTOCOL_ERROR);
            EXPECT_EQ(failure.message(), "local-only value cannot be sent");
        }
    }
    const auto rejected = decode(encode(TransferRejected(exampleBinding(), TransferRejection::RECEIVING_DISABLED)));
    // The reference cast throws if the decoded message has another type, which fails the test
    // instead of dereferencing null.
    EXPECT_EQ(dynamic_cast<const TransferRejected&>(*rejected).reason(), TransferRejection::RECEIVING_DISABLED);
}

// Python's cbor2 reads each type's encoding as the expected map and writes that map as exactly
// our body: key order, nulls, empty lists, byte strings and enumeration names all agree.
TEST(Messages, AgreeWithPythonCbor2) {
    // The comparison needs an external Python module, so a machine without it skips this test and
    // still runs the others.
    if (!haveCbor2()) {
        GTEST_SKIP() << "python3-cbor2 is not installed";
    }
    const auto samples = everyMessageType();
    const std::string binding = "{'transferId': 't1', 'manifestDigest': '" + kExampleDigest + "'}";
    // The end of a Python range is excluded, so this yields 0xA0 to 0xBF, the same 32 bytes as
    // digestBytes().
    const std::string digest = "bytes(range(0xA0, 0xC0))";
    // Text i describes sample i, so both lists must keep type-code order. Keys stand in the order
    // they are written, and absent optionals appear as None, because the expected map is also
    // encoded and compared byte for byte. Double backslashes leave the escape to Python: \\x42 in
    // this source reaches it as \x42. The two empty maps belong to KeepAlive and Bye, which have
    // no fields.
    const std::vector<std::string> python = {
        "{'versions': [1, 2]}",
        "{'version': 2}",
        "{'staticKey': b'\\x42' * 32, 'name': 'Ay\\u015fe\\'nin telefonu'}",
        "{'staticKey': b'', 'name': ''}",
        "{'batch': [{'sourceKey': 'id/1/a.jpg', 'fileName': 'a.jpg', 'size': None, 'createdAt': 1700000000000, "
        "'groupKey': 'id'}, {'sourceKey': 'k', 'fileName': '', 'size': -1, 'createdAt': -5, 'groupKey': None}]}",
        "{'items': [{'sourceKey': 'a', 'kind': 'RESUME', 'haveChunks': b'\\x05'}, "
        "{'sourceKey': 'b', 'kind': 'NEW', 'haveChunks': None}, {'sourceKey': 'c', 'kind': 'SKIP', 'haveChunks': b''}, "
        "{'sourceKey': 'd', 'kind': 'REJECT_NO_SPACE', 'haveChunks': None}]}",
        "{'sourceKey': 'e0', 'index': 3, 'data': b'\\x01\\x02\\x03', 'digest': " + digest + "}",
        "{'sourceKey': 'e0', 'totalSize': 5000000000, 'chunkCount': 597, 'digest': " + digest + "}",
        "{'sourceKey': 'e0'}",
        "{'sourceKey': 'e0', 'status': 'CORRUPT'}",
        "{}",
        "{}",
        "{'code': 'TOO_LARGE', 'detail': 'detail'}",
        "{'transferId': 't1', 'rootIds': ['e0'], 'entries': [{'id': 'e0', 'relativePath': 'a.txt', 'kind': 'FILE', "
        "'size': 5, 'mediaType': 'text/plain'}]}",
        "{'binding': " + binding + "}",
        "{'binding': " + binding + ", 'reason': 'UNSUPPORTED_CONTENT'}",
        "{'binding': " + binding + "}",
        "{'binding': " + binding +
            ", 'items': [{'entryId': 'e0', 'chunks': [{'index': 0, 'size': 8388608, 'digest': "
            "'a' * 64}, {'index': 2, 'size': 17, 'digest': '0' * 64}], 'completed': []}, {'entryId': 'e1', 'chunks': "
            "[], "
            "'completed': [{'entryId': 'e1', 'status': 'FAILED', 'bytes': 0, 'savedPath': None, 'failure': "
            "'NO_SPACE'}]}]}",
        "{'binding': " + binding +
            ", 'items': [{'entryId': 'e0', 'status': 'VERIFIED', 'bytes': 5, 'savedPath': "
            "'t1/a.txt', 'failure': None}, {'entryId': 'e1', 'status': 'FAILED', 'bytes': 0, 'savedPath': None, "
            "'failure': 'NO_SPACE'}]}",
        "{'entryId': 'e0', 'reason': 'SOURCE_CHANGED'}",
        "{'binding': " + binding + "}",
        "{'binding': " + binding + ", 'rejection': 'BUSY'}",
    };
    // Guards the indexing of python[i] below, and stops the test when a sample was added without
    // its Python text.
    ASSERT_EQ(python.size(), samples.size());
    std::vector<Cbor2Case> cases;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        cases.push_back({python[i], encode(*samples[i].message)});
    }
    // The list above has a resume reply with BUSY but none without a rejection, so this extra case
    // pins that the key is still written, with null.
    cases.push_back({"{'binding': " + binding + ", 'rejection': None}", encode(TransferResumeReply(exampleBinding()))});
    // The cases are collected first and handed over together in one call.
    expectCbor2Agrees(cases);
}

} // namespace
} // namespace tandrel::wire
