/*
 * Exercises a builder that turns a series of adds into a finished selection: entry ids come from a
 * running count, clashing names are renamed within their folder, and sources are filed under the
 * new ids. The id returned by one add is the parent argument of later ones, so a folder has to be
 * added before its children. Some bad input is refused by the add itself, while an empty manifest,
 * a blank transfer id or a size overflow is reported when building. The later tests merge whole
 * selections, pass a single one on without rebuilding it, and look up media types by extension.
 */
#include "transfer/model/ContentManifestBuilder.h"

#include "core/transfer/TransferTestSupport.h"
#include "runtime/Failure.h"
#include "transfer/model/NoAvailableContent.h"

#include <gtest/gtest.h>

#include <regex>

namespace tandrel::transfer {
namespace {

using test::expectFailure;
using Kind = TransferContentKind;

ContentReference ref(std::string token, std::optional<std::string> version = std::nullopt) {
    return ContentReference(std::move(token), std::move(version));
}

// Keeps manifest order, so comparing the result checks the order of the entries as well as their
// names.
std::vector<std::string> pathsOf(const SelectedContent& selection) {
    std::vector<std::string> paths;
    for (const TransferEntry& entry : selection.manifest().entries()) {
        paths.push_back(entry.relativePath());
    }
    return paths;
}

// An id is "e" plus the zero-based position of the entry; the part after the dash appears only
// when the reference has a version.
TEST(ContentManifestBuilder, IdsCountEntriesAndCarryTheVersionDigest) {
    ContentManifestBuilder builder("t");
    EXPECT_EQ(builder.add("a", Kind::FILE, 1, ref("ta")).id(), "e0");
    // A folder takes a number like other entries, so the next file is e2 and not e1.
    EXPECT_EQ(builder.add("b", Kind::FOLDER, 0).id(), "e1");
    // BLAKE2b-256 of "v", first 16 bytes (computed independently with Python's hashlib).
    EXPECT_EQ(builder.add("c", Kind::PHOTO, 1, ref("tc", "v")).id(), "e2-ec047a091dad41e811a45355159daaa3");
    EXPECT_EQ(builder.add("d", Kind::PHOTO, 1, ref("td", "v2")).id(), "e3-96b3504be7e37a6aa55faff3cd41266b");

    const SelectedContent selection = builder.build();
    EXPECT_EQ(selection.manifest().transferId(), "t");
    EXPECT_EQ(selection.manifest().rootIds(),
              (std::vector<std::string>{"e0", "e1", "e2-ec047a091dad41e811a45355159daaa3",
                                        "e3-96b3504be7e37a6aa55faff3cd41266b"}));
    // Four entries but three sources, because the folder has nothing to read.
    EXPECT_EQ(selection.sources().size(), 3u);
    EXPECT_EQ(selection.sources().at("e0"), ref("ta"));
    EXPECT_FALSE(selection.allowPartialSelection());
}

TEST(ContentManifestBuilder, ClashingNamesGetNumberedSuffixes) {
    ContentManifestBuilder builder("t");
    const std::string docs = builder.add("Docs", Kind::FOLDER, 0).id();
    const std::string more = builder.add("More", Kind::FOLDER, 0).id();
    // The slash is dropped and does not create a folder, so this takes the name "xy" at the root,
    // which the last add of this test runs into.
    EXPECT_EQ(builder.add("x/y", Kind::FILE, 1, ref("1")).relativePath(), "xy");
    // At the root the first keeps its name and the next two become "report (1).pdf" and "report
    // (2).pdf".
    for (const char* name : {"report.pdf", "report.pdf", "report.pdf"}) {
        builder.add(name, Kind::FILE, 1, ref("r"));
    }
    // Names are compared within one parent only, so the same name is still free in each of the two
    // folders.
    builder.add("report.pdf", Kind::FILE, 1, ref("r"), docs);
    builder.add("report.pdf", Kind::FILE, 1, ref("r"), more);
    // With "report (1).txt" already taken, the second "report.txt" in this folder has to skip
    // suffix 1 and gets "report (2).txt".
    builder.add("report (1).txt", Kind::FILE, 1, ref("r"), docs);
    builder.add("report.txt", Kind::FILE, 1, ref("r"), docs);
    builder.add("report.txt", Kind::FILE, 1, ref("r"), docs);
    // Names are made safe before they are compared.
    builder.add("xy.", Kind::FILE, 1, ref("r"));
    EXPECT_EQ(pathsOf(builder.build()),
              (std::vector<std::string>{"Docs", "More", "xy", "report.pdf", "report (1).pdf", "report (2).pdf",
                                        "Docs/report.pdf", "More/report.pdf", "Docs/report (1).txt", "Docs/report.txt",
                                        "Docs/report (2).txt", "xy (1)"}));
}

TEST(ContentManifestBuilder, RefusedAddsChangeNothing) {
    ContentManifestBuilder builder("t");
    // Takes e0, and serves further down as a parent that is not a folder.
    const std::string file = builder.add("a.txt", Kind::FILE, 1, ref("a")).id();
    // An unknown size is refused for a folder just as a non-zero one would be; it has to be given
    // as 0.
    expectFailure<runtime::ArgumentError>([&] { builder.add("f", Kind::FOLDER, std::nullopt); },
                                          "folder size must be zero");
    // The same message covers both directions of the rule: a folder must not have a source, and
    // any other kind must have one.
    expectFailure<runtime::ArgumentError>([&] { builder.add("f", Kind::FOLDER, 0, ref("x")); },
                                          "readable entries need a source");
    expectFailure<runtime::ArgumentError>([&] { builder.add("g", Kind::VIDEO, 1); }, "readable entries need a source");
    expectFailure<runtime::StateError>([&] { builder.add("g", Kind::FILE, 1, ref("g"), std::string("e9")); },
                                       "unknown parent entry");
    expectFailure<runtime::ArgumentError>([&] { builder.add("g", Kind::FILE, 1, ref("g"), file); },
                                          "entry parent must be a folder");
    expectFailure<runtime::ArgumentError>([&] { builder.add("g", Kind::FILE, -1, ref("g")); }, "negative entry size");
    // An empty media type is an error, unlike leaving the argument out.
    expectFailure<runtime::ArgumentError>([&] { builder.add("g", Kind::FILE, 1, ref("g"), {}, ""); },
                                          "media type is empty");

    // The count and the taken paths are as before the refusals.
    const TransferEntry next = builder.add("g", Kind::FILE, 1, ref("g"));
    // Had any of the seven refused adds used up a number, this id would be higher than e1.
    EXPECT_EQ(next.id(), "e1");
    // Had a refused add at the root kept the name, this would be "g (1)".
    EXPECT_EQ(next.relativePath(), "g");
    EXPECT_EQ(builder.build().manifest().entries().size(), 2u);
}

TEST(ContentManifestBuilder, IncludeCopiesSelectionsUnderFreshIdsAndNames) {
    // Makes a selection of four entries and one unavailable item. The root folder has the same
    // name each time, so merging two of them forces a rename, and the partial flag is set so that
    // its loss can be seen.
    const auto photos = [](std::string transferId, const char* file) {
        ContentManifestBuilder builder(std::move(transferId));
        const std::string folder = builder.add("Photos", Kind::FOLDER, 0).id();
        const std::string nested = builder.add("Trip", Kind::FOLDER, 0, {}, folder).id();
        builder.add(file, Kind::PHOTO, 3, ref(file, "v"), nested, "image/jpeg");
        builder.add("top.jpg", Kind::PHOTO, 2, ref("top"), folder);
        builder.unavailable(std::string("lost-") + file, ContentAccessFailure::ACCESS_REVOKED);
        return builder.build(true);
    };
    ContentManifestBuilder merged("m");
    merged.add("note.txt", Kind::TEXT, 4, ref("note"));
    // The note holds e0, so the first selection becomes e1 to e4 and the second e5 to e8.
    merged.include(photos("s1", "a.jpg"));
    merged.include(photos("s2", "b.jpg"));
    const SelectedContent selection = merged.build();

    // Only the clashing root is renamed. Everything below it keeps its own name and follows the
    // new folder path.
    EXPECT_EQ(pathsOf(selection), (std::vector<std::string>{"note.txt", "Photos", "Photos/Trip", "Photos/Trip/a.jpg",
                                                            "Photos/top.jpg", "Photos (1)", "Photos (1)/Trip",
                                                            "Photos (1)/Trip/b.jpg", "Photos (1)/top.jpg"}));
    const auto& entries = selection.manifest().entries();
    // The photo was number 2 in its own selection and is number 3 here. The tail is unchanged
    // because it depends on the version alone, which is "v" for both photos.
    EXPECT_EQ(entries[3].id(), "e3-ec047a091dad41e811a45355159daaa3");
    EXPECT_EQ(entries[7].id(), "e7-ec047a091dad41e811a45355159daaa3");
    EXPECT_EQ(entries[7].mediaType(), "image/jpeg");
    EXPECT_EQ(entries[7].size(), 3);
    // The source is found under the new id, so the keys are rewritten together with the entries.
    EXPECT_EQ(selection.sources().at(entries[7].id()), ref("b.jpg", "v"));
    // Roots of an included selection stay roots: the two "Photos" folders are e1 and e5.
    EXPECT_EQ(selection.manifest().rootIds(), (std::vector<std::string>{"e0", "e1", "e5"}));
    EXPECT_EQ(selection.unavailable(),
              (std::vector<UnavailableContent>{{"lost-a.jpg", ContentAccessFailure::ACCESS_REVOKED},
                                               {"lost-b.jpg", ContentAccessFailure::ACCESS_REVOKED}}));
    EXPECT_FALSE(selection.allowPartialSelection()) << "partial consent is not carried over";
    EXPECT_EQ(selection.manifest().transferId(), "m");
}

TEST(ContentManifestBuilder, IncludeFollowsRootOrderAndManifestOrderOfChildren) {
    // A received manifest may list children before their folder and roots in any order.
    const TransferManifest manifest(
        "s", {"f", "z"},
        {test::file("c2", "Dir/b"), test::file("z", "z"), test::file("c1", "Dir/a"), test::folder("f", "Dir")});
    // The folder is listed last but is the first root, so it is copied first as e0. Its children
    // follow in manifest order, c2 as e1 and c1 as e2, and z comes last as e3.
    const SelectedContent selection(manifest, {{"c1", ref("1")}, {"c2", ref("2")}, {"z", ref("3")}});
    ContentManifestBuilder builder("t");
    builder.include(selection);
    const SelectedContent copy = builder.build();
    EXPECT_EQ(pathsOf(copy), (std::vector<std::string>{"Dir", "Dir/b", "Dir/a", "z"}));
    EXPECT_EQ(copy.sources().at("e1"), ref("2"));
    EXPECT_EQ(copy.sources().at("e3"), ref("3"));
}

TEST(ContentManifestBuilder, ALoneSelectionIsSentAsItStandsUnderAFreshId) {
    ContentManifestBuilder picked("picked");
    const std::string dir = picked.add("Dir", Kind::FOLDER, 0).id();
    picked.add("a", Kind::FILE, 1, ref("ta"), dir);
    picked.unavailable("gone", ContentAccessFailure::UNAVAILABLE);
    const SelectedContent selection = std::move(picked).build(true);

    // The flag comes from the argument and not from the selection, which was built with true; the
    // false round shows this.
    for (const bool partial : {false, true}) {
        const SelectedContent sent = joinSelections({selection}, partial);
        EXPECT_TRUE(std::regex_match(sent.manifest().transferId(), std::regex("[0-9a-f]{32}")));
        // Compares addresses, not values: the sent selection must share the tree and the sources
        // of the original and differ only in transfer id and partial flag.
        EXPECT_EQ(&sent.manifest().entries(), &selection.manifest().entries()) << "the tree is copied";
        EXPECT_EQ(&sent.sources(), &selection.sources()) << "the references are copied";
        EXPECT_EQ(sent.unavailable(), selection.unavailable());
        EXPECT_EQ(sent.allowPartialSelection(), partial);
        EXPECT_EQ(selection.manifest().transferId(), "picked");
    }
    EXPECT_NE(joinSelections({selection}, true).manifest().transferId(),
              joinSelections({selection}, true).manifest().transferId());

    // More than one selection goes through a real merge, even when both are the same one, so the
    // second root gets a suffix and its child does not.
    const SelectedContent both = joinSelections({selection, selection}, false);
    EXPECT_EQ(pathsOf(both), (std::vector<std::string>{"Dir", "Dir/a", "Dir (1)", "Dir (1)/a"}));
    EXPECT_EQ(both.sources().size(), 2u);
    // The same missing item is listed once per selection; duplicates are not folded together.
    EXPECT_EQ(both.unavailable().size(), 2u);
    expectFailure<runtime::ArgumentError>([] { joinSelections({}, false); }, "empty transfer manifest");
}

TEST(ContentManifestBuilder, BuildReportsMissingContent) {
    // With nothing but unavailable items the failure has its own type and carries the list of
    // them; with no items at all it is a plain argument error.
    ContentManifestBuilder onlyUnavailable("t");
    onlyUnavailable.unavailable("gone.jpg", ContentAccessFailure::UNAVAILABLE);
    try {
        onlyUnavailable.build();
        FAIL() << "built";
    } catch (const NoAvailableContent& failure) {
        EXPECT_STREQ(failure.what(), "selected content is unavailable");
        EXPECT_EQ(failure.typeName(), "NoAvailableContent");
        EXPECT_EQ(failure.unavailable(),
                  (std::vector<UnavailableContent>{{"gone.jpg", ContentAccessFailure::UNAVAILABLE}}));
    }
    expectFailure<runtime::ArgumentError>([] { ContentManifestBuilder("t").build(); }, "empty transfer manifest");

    // A blank id passes the constructor and the add, and is refused only by the build.
    ContentManifestBuilder blankId(" ");
    blankId.add("a", Kind::FILE, 1, ref("a"));
    expectFailure<runtime::ArgumentError>([&] { blankId.build(); }, "transfer id is empty");

    ContentManifestBuilder overflow("t");
    // The largest 64-bit size is accepted for a single entry. Adding 1 byte more makes the total
    // overflow, which is found when the sizes are summed in the build.
    overflow.add("a", Kind::FILE, std::numeric_limits<std::int64_t>::max(), ref("a"));
    overflow.add("b", Kind::FILE, 1, ref("b"));
    expectFailure<runtime::ArgumentError>([&] { overflow.build(); }, "manifest size overflow");
}

TEST(ContentManifestBuilder, SelectionsDoNotSeeLaterAdds) {
    ContentManifestBuilder builder("t");
    builder.add("a", Kind::FILE, 1, ref("a"));
    builder.unavailable("x", ContentAccessFailure::IO_ERROR);
    // Building does not use up the builder: it takes more adds afterwards, and the selection
    // already built must keep its own entries, sources and unavailable items.
    const SelectedContent first = builder.build(true);
    builder.add("b", Kind::FILE, 1, ref("b"));
    builder.unavailable("y", ContentAccessFailure::IO_ERROR);
    EXPECT_EQ(first.manifest().entries().size(), 1u);
    EXPECT_EQ(first.sources().size(), 1u);
    EXPECT_EQ(first.unavailable().size(), 1u);
    // One item is missing, but partial sending was allowed; without that consent the missing items
    // make the next selection not ready.
    EXPECT_TRUE(first.readyToSend());
    EXPECT_FALSE(builder.build(false).readyToSend());
}

TEST(ContentManifestBuilder, TransferIdsAre32LowercaseHexDigits) {
    const std::regex form("[0-9a-f]{32}");
    const std::string a = newTransferId();
    // A builder made without an id generates one of the same form.
    const std::string b = ContentManifestBuilder().transferId();
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_TRUE(std::regex_match(b, form)) << b;
    EXPECT_NE(a, b);
}

TEST(MediaTypeFromName, LooksUpTheLastExtension) {
    // Case is ignored and only the part after the last dot counts, so "a.jpg.exe" has no type in
    // spite of its inner "jpg". A leading dot is enough to start an extension, as ".txt" shows,
    // and an empty extension gives no type.
    const struct {
        const char* name;
        std::optional<std::string> expected;
    } rows[] = {
        {"IMG_0001.JPG", "image/jpeg"},   {"a.jpe", "image/jpeg"},         {"a.HeIc", "image/heic"},
        {"a.tif", "image/tiff"},          {"clip.MOV", "video/quicktime"}, {"a.qt", "video/quicktime"},
        {"a.m4v", "video/x-m4v"},         {"a.mkv", "video/x-matroska"},   {".txt", "text/plain"},
        {"archive.tar.gz", std::nullopt}, {"README", std::nullopt},        {"a.", std::nullopt},
        {"a.jpg.exe", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(mediaTypeFromName(row.name), row.expected);
    }
}

} // namespace
} // namespace tandrel::transfer
