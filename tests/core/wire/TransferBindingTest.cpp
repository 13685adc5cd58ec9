/*
 * Shows that a TransferBinding ties a transfer id to a digest of the manifest's values. The digest
 * is taken over the encoded TransferRequest, type byte included, so the binding depends on the
 * codec: a change to the request's encoding changes it, and text that the codec refuses cannot be
 * bound. The tests go from a known digest, through manifests rebuilt from a decoded or in-memory
 * request, to manifests that differ in a value and must digest differently.
 */
#include "wire/TransferBinding.h"

#include "MessageSamples.h"
#include "WireTestSupport.h"
#include "crypto/Blake2b.h"

#include <gtest/gtest.h>

namespace tandrel::wire {
namespace {

using namespace test;

TEST(TransferBinding, DigestsTheEncodedRequestOfTheManifest) {
    const TransferBinding binding = TransferBinding::of(exampleManifest());
    EXPECT_EQ(binding.transferId(), "t1");
    EXPECT_EQ(binding.manifestDigest(), kExampleDigest);
    EXPECT_EQ(binding, exampleBinding());

    // Over the type byte and the body together: the body alone digests to something else.
    const auto encoded = encode(TransferRequest(exampleManifest()));
    EXPECT_EQ(runtime::hex(crypto::Blake2b::hash256(encoded)), kExampleDigest);
    // Dropping the first byte leaves the body alone, which shows that the type byte takes part in
    // the digest.
    EXPECT_NE(runtime::hex(crypto::Blake2b::hash256(std::span(encoded).subspan(1))), kExampleDigest);
}

TEST(TransferBinding, IsAFunctionOfTheManifestsValuesAlone) {
    // A manifest rebuilt from the same values (as the receiver rebuilds it) binds alike.
    const auto decoded =
        std::dynamic_pointer_cast<const TransferRequest>(decode(encode(TransferRequest(exampleManifest()))));
    // ASSERT and not EXPECT, because the next line dereferences the result; a wrong type would
    // leave it null.
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(TransferBinding::of(decoded->toManifest()), TransferBinding::of(exampleManifest()));

    const TransferRequest request(exampleManifest());
    const auto rebuilt = request.toManifest();
    EXPECT_EQ(rebuilt.transferId(), "t1");
    EXPECT_EQ(rebuilt.rootIds(), std::vector<std::string>{"e0"});
    EXPECT_EQ(rebuilt.entries(), std::vector{exampleEntry()});
}

// A request holds its manifest's immutable body and hands it back, so neither costs a copy of the
// entries; a summary is not a request's manifest, and comes back as the plain manifest of its fields.
TEST(TransferBinding, ARequestHandsBackItsManifestAndASummaryAsAPlainManifest) {
    const auto manifest = exampleManifest();
    EXPECT_TRUE(TransferRequest(manifest).toManifest().sameAs(manifest));

    const auto summary = transfer::TransferManifest::summaryOf(manifest);
    ASSERT_TRUE(summary.summarized());
    const auto plain = TransferRequest(summary).toManifest();
    EXPECT_FALSE(plain.summarized());
    EXPECT_EQ(plain.entries(), summary.entries());
    // Being a summary is not part of the encoding: both manifests have the same field values, so
    // they bind alike although summarized() differs.
    EXPECT_EQ(TransferBinding::of(plain), TransferBinding::of(summary));
}

TEST(TransferBinding, ChangesWithEveryValueOfTheManifest) {
    using transfer::TransferEntry;
    const auto folder = TransferEntry("d", "d", TransferContentKind::FOLDER, 0, std::nullopt);
    // Builds an entry with defaults of 5 bytes, text/plain and FILE, so a row spells out only what
    // departs from the base.
    const auto file = [](std::string id, std::string path, std::optional<std::int64_t> size = 5,
                         std::optional<std::string> type = "text/plain",
                         TransferContentKind kind = TransferContentKind::FILE) {
        return TransferEntry(std::move(id), std::move(path), kind, size, std::move(type));
    };
    struct Row {
        const char* name;
        TransferManifest manifest;
    };
    const TransferManifest base("t1", {"e0", "e1"}, {file("e0", "a.txt"), file("e1", "b.txt")});
    // Rows keep the transfer id "t1", so a difference can only show in the digest. Most change one
    // value of the second entry; "id" changes the entry and its root id together, and the last row
    // adds the folder to both lists. The two order rows show that neither list is sorted before it
    // is encoded.
    const std::vector<Row> rows = {
        {"media type",
         TransferManifest("t1", {"e0", "e1"}, {file("e0", "a.txt"), file("e1", "b.txt", 5, "text/html")})},
        {"no media type",
         TransferManifest("t1", {"e0", "e1"}, {file("e0", "a.txt"), file("e1", "b.txt", 5, std::nullopt)})},
        {"size", TransferManifest("t1", {"e0", "e1"}, {file("e0", "a.txt"), file("e1", "b.txt", 6)})},
        {"unknown size",
         TransferManifest("t1", {"e0", "e1"}, {file("e0", "a.txt"), file("e1", "b.txt", std::nullopt)})},
        {"kind",
         TransferManifest("t1", {"e0", "e1"},
                          {file("e0", "a.txt"), file("e1", "b.txt", 5, "text/plain", TransferContentKind::TEXT)})},
        {"path", TransferManifest("t1", {"e0", "e1"}, {file("e0", "a.txt"), file("e1", "c.txt")})},
        {"id", TransferManifest("t1", {"e0", "e2"}, {file("e0", "a.txt"), file("e2", "b.txt")})},
        {"order of root ids", TransferManifest("t1", {"e1", "e0"}, {file("e0", "a.txt"), file("e1", "b.txt")})},
        {"order of entries", TransferManifest("t1", {"e0", "e1"}, {file("e1", "b.txt"), file("e0", "a.txt")})},
        {"one more entry",
         TransferManifest("t1", {"e0", "e1", "d"}, {file("e0", "a.txt"), file("e1", "b.txt"), folder})},
    };
    const TransferBinding reference = TransferBinding::of(base);
    // Without this check the inequalities below would also pass for a digest that came out
    // different on every call.
    EXPECT_EQ(TransferBinding::of(base), reference);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TransferBinding binding = TransferBinding::of(row.manifest);
        EXPECT_EQ(binding.transferId(), "t1");
        EXPECT_NE(binding.manifestDigest(), reference.manifestDigest());
    }
    // The id in a binding is taken from its manifest and is not fixed by anything else in the
    // test.
    const TransferBinding otherId = TransferBinding::of(TransferManifest("t2", {"e0"}, {file("e0", "a.txt")}));
    EXPECT_EQ(otherId.transferId(), "t2");
}

TEST(TransferBinding, RefusesAManifestWhoseTextCannotBeWritten) {
    const TransferManifest manifest(
        "t1", {"e0"}, {TransferEntry("e0", "a\xED\xA0\x80.txt", TransferContentKind::FILE, 1, std::nullopt)});
    // Making the binding encodes the request, so the refusal is the one the codec gives for such
    // text. The path has one letter before the surrogate, hence index 1.
    const auto failure = wireFailureOf([&] { TransferBinding::of(manifest); });
    EXPECT_EQ(failure.code(), ErrorCode::PROTOCOL_ERROR);
    EXPECT_EQ(failure.message(), "unpaired surrogate at index 1");
}

} // namespace
} // namespace tandrel::wire
