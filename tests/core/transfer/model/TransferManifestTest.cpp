/*
 * Pins down which transfer entries and manifests may be built, which message each refusal carries,
 * and what a built manifest keeps. The rule tests run tables: a row holds constructor arguments
 * and either the expected message or null, and a lambda builds the object inside the check so that
 * a refusal is caught there. Entries come first, because manifests are made from entries that
 * already passed their own rules. The later tests cover size sums, lookup, identity between
 * copies, and renaming, where the entry list is shared but the digest is not. The last one fixes
 * the names and order of the content kinds.
 */
#include "transfer/model/TransferManifest.h"

#include "core/transfer/TransferTestSupport.h"
#include "runtime/Failure.h"

#include <gtest/gtest.h>

namespace tandrel::transfer {
namespace {

using test::expectFailure;
using test::file;
using test::folder;
using Kind = TransferContentKind;

// Arguments for one entry plus the expected outcome. The path is a std::string, not a C string, so
// that the row with an embedded NUL keeps all three of its characters instead of ending after the
// first.
struct EntryRow {
    const char* name;
    std::string id;
    std::string path;
    Kind kind;
    std::optional<std::int64_t> size;
    std::optional<std::string> mediaType;
    const char* message; // null: accepted
};

// The rules run in this order: id, path shape, drive prefix, negative size, folder size, media
// type. A drive prefix is one letter followed by a colon, and é counts as one letter although
// UTF-8 stores it in two bytes. So "C:x" and "é:x" are refused, while "1:x" has a digit there and
// "ab:c" has its colon too late.
TEST(TransferEntry, RulesReportTheFirstFailure) {
    using namespace std::string_literals;
    // Each refused row also breaks every rule after its own, so only order picks the message.
    const EntryRow rows[] = {
        {"blank id", " \t", "", Kind::FOLDER, -1, "", "entry id is empty"},
        {"empty path", "e0", "", Kind::FOLDER, -1, "", "invalid relative path"},
        {"leading slash", "e0", "/C:a", Kind::FOLDER, -1, "", "invalid relative path"},
        {"trailing slash", "e0", "a/", Kind::FOLDER, -1, "", "invalid relative path"},
        {"double slash", "e0", "a//b", Kind::FOLDER, -1, "", "invalid relative path"},
        {"dot segment", "e0", "a/./b", Kind::FOLDER, -1, "", "invalid relative path"},
        {"dot-dot segment", "e0", "../a", Kind::FOLDER, -1, "", "invalid relative path"},
        {"lone dot-dot", "e0", "..", Kind::FOLDER, -1, "", "invalid relative path"},
        {"backslash", "e0", "a\\b", Kind::FOLDER, -1, "", "invalid relative path"},
        {"tab", "e0", "a\tb", Kind::FOLDER, -1, "", "invalid relative path"},
        {"NUL", "e0", "a\0b"s, Kind::FOLDER, -1, "", "invalid relative path"},
        {"drive letter", "e0", "C:x", Kind::FOLDER, -1, "", "drive-relative path is not allowed"},
        {"non-ASCII drive letter", "e0", "é:x", Kind::FOLDER, -1, "", "drive-relative path is not allowed"},
        {"negative size", "e0", "a", Kind::FOLDER, -1, "", "negative entry size"},
        {"folder without size", "e0", "a", Kind::FOLDER, std::nullopt, "", "folder size must be zero"},
        {"folder with size", "e0", "a", Kind::FOLDER, 1, "", "folder size must be zero"},
        {"empty media type", "e0", "a", Kind::FILE, 1, "", "media type is empty"},
        {"blank media type", "e0", "a", Kind::PHOTO, 1, " ", "media type is empty"},
        // Accepted.
        {"DEL in a path", "e0",
         "a\x7f"
         "b",
         Kind::FILE, 1, std::nullopt, nullptr},
        {"digit before colon", "e0", "1:x", Kind::FILE, 1, std::nullopt, nullptr},
        {"colon in third place", "e0", "ab:c", Kind::FILE, 1, std::nullopt, nullptr},
        {"dots inside names", "e0", "..a/b../.c", Kind::FILE, std::nullopt, "image/jpeg", nullptr},
        {"empty folder", "e0", "a", Kind::FOLDER, 0, std::nullopt, nullptr},
    };
    for (const EntryRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Construction is delayed until the lambda is called. Built directly in the loop, a
        // refused row would throw out of the test before its message could be compared.
        const auto make = [&] { return TransferEntry(row.id, row.path, row.kind, row.size, row.mediaType); };
        if (row.message == nullptr) {
            // Reading the path back also shows that an accepted path is stored as given, without
            // normalizing names such as "..a" or "b..".
            EXPECT_EQ(make().relativePath(), row.path);
        } else {
            expectFailure<runtime::ArgumentError>(make, row.message);
        }
    }
}

// The entries are complete objects, so each must satisfy the entry rules by itself. One bad entry
// would throw while the table is being built, before any row is tried.
struct ManifestRow {
    const char* name;
    std::string transferId;
    std::vector<std::string> rootIds;
    std::vector<TransferEntry> entries;
    const char* message; // null: accepted
};

// The order held here is: blank id, missing roots or entries, duplicate entry id, duplicate path,
// duplicate root, unknown root, roots against top-level entries, parents, size sum. Several rows
// break two rules to prove it. With roots e0, e0 and zz, the repeated e0 is reported before the
// unknown zz, and a file used as a parent is reported before the overflow of its sizes.
TEST(TransferManifest, RulesReportTheFirstFailure) {
    // This is 2^62. Two such sizes add up to 2^63, one more than a signed 64-bit integer can hold,
    // while kHalf plus kHalf - 1 gives 2^63 - 1, the largest value that fits and so still
    // accepted.
    constexpr std::int64_t kHalf = std::int64_t{1} << 62;
    const ManifestRow rows[] = {
        {"blank id, no entries", " ", {}, {}, "transfer id is empty"},
        {"no roots", "t", {}, {file("e0", "a")}, "empty transfer manifest"},
        {"no entries", "t", {"e0"}, {}, "empty transfer manifest"},
        {"duplicate id and path", "t", {"e0", "e0"}, {file("e0", "a"), file("e0", "a")}, "duplicate entry id"},
        {"duplicate path and root", "t", {"e0", "e0"}, {file("e0", "a"), file("e1", "a")}, "duplicate entry path"},
        {"duplicate root, unknown root", "t", {"e0", "e0", "zz"}, {file("e0", "a")}, "duplicate root id"},
        {"unknown root, roots mismatch", "t", {"zz"}, {file("e0", "a")}, "unknown root id"},
        {"nested root",
         "t",
         {"e0", "e1"},
         {folder("e0", "a"), file("e1", "a/b")},
         "roots must match top-level entries"},
        {"missing root", "t", {"e0"}, {file("e0", "a"), file("e1", "b")}, "roots must match top-level entries"},
        {"missing folder on the way",
         "t",
         {"e0"},
         {folder("e0", "Photos"), file("e1", "Photos/a.jpg"), file("e2", "Photos/b/c.jpg")},
         "entry parent must be a folder"},
        {"file as parent, sizes overflow",
         "t",
         {"e0"},
         {file("e0", "a", kHalf), file("e1", "a/b", kHalf)},
         "entry parent must be a folder"},
        {"overflow", "t", {"e0", "e1"}, {file("e0", "a", kHalf), file("e1", "b", kHalf)}, "manifest size overflow"},
        // Accepted.
        {"roots in any order", "t", {"e1", "e0"}, {file("e0", "a"), file("e1", "b")}, nullptr},
        {"child before parent",
         "t",
         {"e0"},
         {folder("e0", "Photos"), file("e1", "Photos/a.jpg"), file("e2", "Photos/b/c.jpg"), folder("e3", "Photos/b")},
         nullptr},
        {"names differing in case",
         "t",
         {"e0"},
         {folder("e0", "d"), file("e1", "d/A.txt"), file("e2", "d/a.txt")},
         nullptr},
        {"sum of exactly the largest size",
         "t",
         {"e0", "e1"},
         {file("e0", "a", kHalf), file("e1", "b", kHalf - 1)},
         nullptr},
    };
    for (const ManifestRow& row : rows) {
        SCOPED_TRACE(row.name);
        const auto make = [&] { return TransferManifest(row.transferId, row.rootIds, row.entries); };
        if (row.message == nullptr) {
            // The comparison is by position, so the manifest must keep the given order. In the
            // child-before-parent row, "Photos/b" stays last although a file inside it comes
            // earlier.
            EXPECT_EQ(make().entries(), row.entries);
        } else {
            expectFailure<runtime::ArgumentError>(make, row.message);
        }
    }
}

// An unknown size is left out of knownBytes, giving 10 + 5 = 15, but makes totalBytes absent. A
// caller can thus tell a partial sum from a full one even when both are 15.
TEST(TransferManifest, SumsKnownSizes) {
    const TransferManifest partial("t", {"a", "b", "c"},
                                   {file("a", "a", 10), file("b", "b", std::nullopt), file("c", "c", 5)});
    EXPECT_EQ(partial.knownBytes(), 15);
    EXPECT_EQ(partial.totalBytes(), std::nullopt);

    const TransferManifest whole("t", {"a", "c"}, {file("a", "a", 10), file("c", "c", 5)});
    EXPECT_EQ(whole.knownBytes(), 15);
    EXPECT_EQ(whole.totalBytes(), 15);
}

TEST(TransferManifest, KeepsItsOwnListsAndIsTheSameOnlyAsItsCopies) {
    std::vector<std::string> roots{"a"};
    std::vector<TransferEntry> entries{file("a", "a")};
    // The manifest is built from named vectors, not temporaries, so the test can change them
    // afterwards and see that its counts stay at one.
    const TransferManifest manifest("t", roots, entries);
    roots.push_back("b");
    entries.push_back(file("b", "b"));
    EXPECT_EQ(manifest.rootIds().size(), 1u);
    EXPECT_EQ(manifest.entries().size(), 1u);

    const TransferManifest copy = manifest;
    EXPECT_TRUE(copy.sameAs(manifest));
    // Equal contents are not enough for sameAs: a manifest built separately from the same id, root
    // and entry is a different one.
    EXPECT_FALSE(TransferManifest("t", {"a"}, {file("a", "a")}).sameAs(manifest));
    // The lookup returns a pointer into the manifest's own list, not to a copy, and null for an id
    // the manifest lacks.
    EXPECT_EQ(manifest.findEntry("a"), &manifest.entries()[0]);
    EXPECT_EQ(manifest.findEntry("b"), nullptr);
}

TEST(TransferManifest, ARenamedManifestSharesItsEntriesButBindsItsOwnId) {
    const TransferManifest manifest("t", {"d"}, {folder("d", "Dir"), file("a", "Dir/a", 7)});
    // The digest is requested before renaming on purpose. If the old manifest had none yet, the
    // last digest check could not tell a fresh digest from one carried over.
    EXPECT_EQ(manifest.bindingDigest([] { return std::string("of t"); }), "of t");

    const TransferManifest renamed = manifest.renamed("u");
    EXPECT_EQ(renamed.transferId(), "u");
    EXPECT_EQ(manifest.transferId(), "t");
    // Comparing addresses, not contents, is what proves that both manifests use one list.
    EXPECT_EQ(&renamed.entries(), &manifest.entries()) << "the entries are copied";
    EXPECT_EQ(renamed.findEntry("a"), &manifest.entries()[1]);
    EXPECT_EQ(renamed.rootIds(), manifest.rootIds());
    EXPECT_EQ(renamed.totalBytes(), 7);
    EXPECT_FALSE(renamed.sameAs(manifest));
    // The digest binds the transfer id, so the new one is made again, not taken from the old.
    EXPECT_EQ(renamed.bindingDigest([] { return std::string("of u"); }), "of u");

    // Renaming a summary must leave it a summary, with the count of the manifest it was made from:
    // the folder and the file, so 2.
    const TransferManifest summary = TransferManifest::summaryOf(manifest).renamed("v");
    EXPECT_TRUE(summary.summarized());
    EXPECT_EQ(summary.entryCount(), 2u);
    // Renaming applies the same blank-id rule as the constructor, so it offers no way round it.
    expectFailure<runtime::ArgumentError>([&] { (void)manifest.renamed(" "); }, "transfer id is empty");
}

TEST(TransferContentKind, ListsItsKindsInOrder) {
    const auto kinds = enumValues<TransferContentKind>();
    // A fatal check, because the lines below index up to 5 and must not run on a shorter list.
    ASSERT_EQ(kinds.size(), 6u);
    EXPECT_EQ(nameOf(kinds[0]), "FILE");
    EXPECT_EQ(nameOf(kinds[5]), "LINK");
    EXPECT_EQ(valueOf<TransferContentKind>("PHOTO"), TransferContentKind::PHOTO);
    expectFailure<runtime::ArgumentError>([] { valueOf<TransferContentKind>("AUDIO"); },
                                          "unknown transfer content kind");
}

} // namespace
} // namespace tandrel::transfer
