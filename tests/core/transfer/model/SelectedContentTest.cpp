/*
 * These tests pin down what a selection of content for one transfer accepts and reports. They go
 * from the small parts upward: the reference to a readable source, the note about content that
 * could not be reached, and the exception that carries an access failure. The last two tests join
 * these with a manifest. Sources must pair up with its readable entries, and missing items decide
 * whether the selection may be sent.
 */
#include "transfer/model/SelectedContent.h"

#include "core/transfer/TransferTestSupport.h"
#include "runtime/Failure.h"
#include "transfer/model/ContentAccessException.h"

#include <gtest/gtest.h>

namespace tandrel::transfer {
namespace {

using test::expectFailure;

TEST(ContentReference, ChecksTokenThenVersion) {
    EXPECT_EQ(ContentReference("t").version(), std::nullopt);
    // An absent version is valid, but a version that is given must hold more than blanks. With
    // both parts blank, as in the third case, the token's message wins because the token is
    // checked first.
    expectFailure<runtime::ArgumentError>([] { ContentReference("t", ""); }, "content version is empty");
    expectFailure<runtime::ArgumentError>([] { ContentReference("t", " "); }, "content version is empty");
    expectFailure<runtime::ArgumentError>([] { ContentReference(" ", " "); }, "content token is empty");
    EXPECT_EQ(ContentReference("t", "v"), ContentReference("t", "v"));
    EXPECT_NE(ContentReference("t", "v"), ContentReference("t"));
}

TEST(UnavailableContent, NeedsAName) {
    // U+3000 is the ideographic space, so the blank check has to cover more than ASCII whitespace.
    expectFailure<runtime::ArgumentError>([] { UnavailableContent("\u3000", ContentAccessFailure::UNAVAILABLE); },
                                          "unavailable content name is empty");
    EXPECT_EQ(UnavailableContent("a", ContentAccessFailure::IO_ERROR),
              UnavailableContent("a", ContentAccessFailure::IO_ERROR));
}

TEST(ContentAccessException, CarriesReasonAndCause) {
    const ContentAccessException failure(ContentAccessFailure::ACCESS_REVOKED, "gone",
                                         std::make_exception_ptr(runtime::ArgumentError("inner")));
    EXPECT_EQ(failure.reason(), ContentAccessFailure::ACCESS_REVOKED);
    EXPECT_STREQ(failure.what(), "gone");
    EXPECT_EQ(failure.typeName(), "ContentAccessException");
    EXPECT_TRUE(failure.cause());
}

TEST(SelectedContent, SourcesMatchExactlyTheReadableEntries) {
    const TransferManifest manifest("t", {"e0", "e1"}, {test::file("e0", "a"), test::folder("e1", "b")});
    const ContentReference reference("x");
    EXPECT_EQ(SelectedContent(manifest, {{"e0", reference}}).sources().size(), 1u);
    // One map for each kind of mismatch: a source for the folder e1, no source for the file e0,
    // and an unknown key. The last has one source, the same count as the valid map above, so
    // comparing sizes would not be enough.
    for (const auto& sources :
         {std::map<std::string, ContentReference>{{"e0", reference}, {"e1", reference}},
          std::map<std::string, ContentReference>{}, std::map<std::string, ContentReference>{{"e2", reference}}}) {
        // The sizes 2, 0 and 1 differ, so the trace tells which map failed.
        SCOPED_TRACE(sources.size());
        expectFailure<runtime::ArgumentError>([&] { SelectedContent(manifest, sources); },
                                              "content sources must match readable manifest entries");
    }
    // A manifest of folders alone has nothing to read, so an empty source map is the matching one.
    const TransferManifest folders("t", {"e0"}, {test::folder("e0", "a")});
    EXPECT_TRUE(SelectedContent(folders, {}).sources().empty());
}

TEST(SelectedContent, ReadyToSendWhenNothingIsMissingOrPartialIsAllowed) {
    const TransferManifest manifest("t", {"e0"}, {test::folder("e0", "a")});
    std::vector<UnavailableContent> missing{{"x", ContentAccessFailure::UNAVAILABLE}};
    EXPECT_FALSE(SelectedContent(manifest, {}, missing, false).readyToSend());
    EXPECT_TRUE(SelectedContent(manifest, {}, missing, true).readyToSend());
    EXPECT_TRUE(SelectedContent(manifest, {}, {}, false).readyToSend());
    EXPECT_TRUE(SelectedContent(manifest, {}, {}, true).readyToSend());

    // Clearing the caller's vector afterwards must not empty the selection, which keeps its own
    // list.
    const SelectedContent selection(manifest, {}, missing);
    missing.clear();
    EXPECT_EQ(selection.unavailable().size(), 1u);
    EXPECT_TRUE(selection.manifest().sameAs(manifest));
}

} // namespace
} // namespace tandrel::transfer
