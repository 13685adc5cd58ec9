/*
 * Checks how IosMediaCopies puts each picked file into a folder of its own under one root, and
 * which of those folders a cleanup deletes. A copy starts as in use, with "selection" in its
 * "transfer" file; bind writes an id there instead, and release ends the use. Cleanup then keeps a
 * folder that is in use or whose owner is among the live ids it is given. The use is known only to
 * the object, while the owner is on disk, so a new object over the same root has the owners alone
 * to go by.
 */
#include "desktop/services/IosMediaCopies.h"

#include "FailureExpectations.h"
#include "support/TemporaryHome.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

namespace tandrel::ios {
namespace {

namespace fs = std::filesystem;
using testing::failureOf;

// Owner ids of 32 characters. The tests pass kLive to cleanup as a running send; kGone is bound
// but not passed.
const std::string kLive(32, 'a');
const std::string kGone(32, 'b');

class IosMediaCopiesTest : public ::testing::Test {
protected:
    tandrel::testing::TemporaryHome home;
    // Not created by the fixture, so the first copy has to make the root and its parents. Members
    // are built in the order declared, and copies needs root to be set already.
    fs::path root = home.root() / "data" / "Tandrel" / "MediaDrafts";
    fs::path picked = home.root() / "picked";
    IosMediaCopies copies{root.string()};

    // An ofstream does not create folders, so source needs this one to exist.
    IosMediaCopiesTest() { fs::create_directories(picked); }

    QUrl source(const std::string& name, const std::string& content = "pixels") {
        // A second call with the same name overwrites the file, so the same source can be offered
        // twice.
        std::ofstream(picked / name, std::ios::binary) << content;
        return QUrl::fromLocalFile(QString::fromStdString((picked / name).string()));
    }

    // The folder path without a trailing slash, which is the form bind, release and discard
    // accept.
    static std::string folderOf(const QUrl& url) { return fs::path(url.toLocalFile().toStdString()).parent_path(); }

    std::string ownerOf(const std::string& folder) {
        // Read whole and unchanged, so a stray line feed in the owner would fail a comparison. A
        // missing file reads as an empty string.
        std::ifstream in(fs::path(folder) / "transfer", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::size_t folderCount() {
        // A root that was not made counts as zero, so a copy refused before creating anything
        // passes the same check as one that cleaned up after itself.
        return fs::exists(root) ? std::distance(fs::directory_iterator(root), fs::directory_iterator()) : 0;
    }

    // A folder as an earlier run left it: copy-folder name, an owner file or none.
    std::string leftFolder(const std::string& name, const std::optional<std::string>& owner) {
        // Written directly to disk, so the copies object does not count it as in use. No owner
        // leaves out the file, while an empty string makes an empty one.
        const fs::path folder = root / name;
        fs::create_directories(folder);
        std::ofstream(folder / "a.jpg") << "x";
        if (owner) {
            std::ofstream(folder / "transfer", std::ios::binary) << *owner;
        }
        return folder.string();
    }
};

TEST_F(IosMediaCopiesTest, aCopyLandsInAPrivateFolderMarkedAsSelection) {
    const QUrl copy = copies.copy(source("IMG_0001.HEIC", "heic bytes"), std::nullopt);
    ASSERT_TRUE(copy.isLocalFile());
    const fs::path file = copy.toLocalFile().toStdString();
    const fs::path folder = file.parent_path();
    EXPECT_EQ(folder.parent_path(), root);
    // The name is in UUID form with capital hex digits, such as
    // 0A1B2C3D-0000-4000-8000-0123456789AB.
    EXPECT_TRUE(std::regex_match(folder.filename().string(),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(root).permissions(), fs::perms::owner_all);
    EXPECT_EQ(file.filename(), "IMG_0001.HEIC");
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "heic bytes");
    EXPECT_EQ(ownerOf(folder), "selection");
    // The picked file is copied, not moved.
    EXPECT_TRUE(fs::exists(picked / "IMG_0001.HEIC"));

    // The same name a second time goes to another folder, so equal names from different picks do
    // not overwrite each other.
    const QUrl again = copies.copy(source("IMG_0001.HEIC"), std::nullopt);
    EXPECT_NE(folderOf(again), folder.string());
}

TEST_F(IosMediaCopiesTest, theCopyIsNamedFromTheGivenNameAndTheSourceExtension) {
    struct Row {
        const char* name;
        std::optional<std::string> given;
        std::string sourceName;
        std::string fileName;
    };
    // The source's extension is added only if the given name has no dot: "Tatil" with IMG_1.HEIC
    // becomes Tatil.HEIC, but "v1.2 son" stays without .mov. A name of blanks counts as none. In
    // "a/b:c" the slash is dropped and the colon becomes an underscore before .png is added.
    const std::vector<Row> rows{
        {"given name without dot gets the extension", "Tatil", "IMG_1.HEIC", "Tatil.HEIC"},
        {"given name with a dot kept", "tatil.jpg", "IMG_1.HEIC", "tatil.jpg"},
        {"a dot anywhere counts", "v1.2 son", "klip.mov", "v1.2 son"},
        {"blank name gives way to the source", "  \t", "IMG_2.PNG", "IMG_2.PNG"},
        {"no name", std::nullopt, "klip.mov", "klip.mov"},
        {"source without extension", "Tatil", "noext", "Tatil"},
        {"leading dot is no extension", "Tatil", ".hidden", "Tatil"},
        {"made safe", "a/b:c", "x.png", "ab_c.png"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QUrl copy = copies.copy(source(row.sourceName), row.given);
        EXPECT_EQ(copy.fileName().toStdString(), row.fileName);
    }
}

TEST_F(IosMediaCopiesTest, aFailedCopyLeavesNoFolder) {
    fs::create_directories(picked / "album");
    fs::create_symlink(picked / "album", picked / "link");
    struct Row {
        const char* name;
        QUrl source;
        std::string failure;
    };
    const std::vector<Row> rows{
        {"directory", QUrl::fromLocalFile(QString::fromStdString((picked / "album").string())),
         "ArgumentError: media representation must be a regular file"},
        {"link", QUrl::fromLocalFile(QString::fromStdString((picked / "link").string())),
         "ArgumentError: media representation must be a regular file"},
        {"missing", QUrl::fromLocalFile(QString::fromStdString((picked / "none.jpg").string())),
         "StateError: Required value was null."},
        {"not a file url", QUrl("https://example.com/a.jpg"), "ArgumentError: Failed requirement."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // failureOf gives the error's type and message as one text, so the kind of error is
        // checked too: a bad argument for the wrong sort of source, a bad state for one that is
        // missing.
        EXPECT_EQ(failureOf([&] { copies.copy(row.source, std::nullopt); }), row.failure);
        // Checked after every row, so a folder left by one kind of failure is not blamed on the
        // next.
        EXPECT_EQ(folderCount(), 0u);
    }
}

TEST_F(IosMediaCopiesTest, aRootThatCannotBeMadeFailsWithTheSystemDescription) {
    // Only the parent is made, leaving the root's own name free for the file that blocks it.
    fs::create_directories(root.parent_path());
    std::ofstream(root) << "in the way";
    // A folder below a plain file fails with ENOTDIR. The expected text is taken from the system,
    // so its wording may differ between platforms.
    EXPECT_EQ(failureOf([&] { copies.copy(source("a.jpg"), std::nullopt); }),
              "StateError: " + std::system_category().message(ENOTDIR));
}

TEST_F(IosMediaCopiesTest, directoriesGivesEachCopyFolderOnceInOrder) {
    const QUrl first = copies.copy(source("a.jpg"), std::nullopt);
    const QUrl second = copies.copy(source("b.jpg"), std::nullopt);
    const QUrl besideFirst = QUrl::fromLocalFile(QString::fromStdString(folderOf(first) + "/other.jpg"));
    // The order is that of the urls, not of the copying: second comes before first. besideFirst
    // names the same folder as first and adds nothing, though no such file exists. The path
    // outside the root, the web address and the empty url are passed over without an error.
    const std::vector<QUrl> urls{
        second, QUrl::fromLocalFile("/tmp/elsewhere/x.jpg"), first, besideFirst, QUrl("https://example.com/x"), QUrl()};
    EXPECT_EQ(copies.directories(urls), (std::vector<std::string>{folderOf(second), folderOf(first)}));
}

TEST_F(IosMediaCopiesTest, cleanupKeepsWhatIsInUseOrLiveAndDeletesTheRest) {
    // The only one of the four copies that is not released below, so being in use is what keeps
    // it, with "selection" as its owner.
    const std::string inUse = folderOf(copies.copy(source("a.jpg"), std::nullopt));
    const std::string released = folderOf(copies.copy(source("b.jpg"), std::nullopt));
    const std::string boundLive = folderOf(copies.copy(source("c.jpg"), std::nullopt));
    const std::string boundGone = folderOf(copies.copy(source("d.jpg"), std::nullopt));
    copies.bind({boundLive}, kLive);
    copies.bind({boundGone}, kGone);
    // From here the two bound folders depend on their owner alone: release leaves the owner file
    // as it is.
    copies.release({released, boundLive, boundGone});

    // One character more than the live id. The owner must match exactly, so this folder is
    // deleted.
    const std::string liveWithLineFeed = leftFolder("11111111-1111-1111-1111-111111111111", kLive + "\n");
    const std::string emptyOwner = leftFolder("22222222-2222-2222-2222-222222222222", "");
    const std::string noOwner = leftFolder("33333333-3333-3333-3333-333333333333", std::nullopt);
    // Names in small letters are copy folders too: this one is deleted for its owner, and the next
    // is kept for its live id.
    const std::string lowerCase = leftFolder("abcdefab-cdef-abcd-efab-cdefabcdefab", "selection");
    const std::string liveLowerCase = leftFolder("abcdefab-cdef-abcd-efab-cdefabcdef00", kLive);
    // Not the name of a copy folder, so cleanup leaves it alone although it has no owner.
    const std::string otherForm = leftFolder("notes", std::nullopt);
    std::ofstream(root / "stray.txt") << "x";

    copies.cleanup({kLive});
    for (const auto& [folder, kept] : std::vector<std::pair<std::string, bool>>{{inUse, true},
                                                                                {released, false},
                                                                                {boundLive, true},
                                                                                {boundGone, false},
                                                                                {liveWithLineFeed, false},
                                                                                {emptyOwner, false},
                                                                                {noOwner, false},
                                                                                {lowerCase, false},
                                                                                {liveLowerCase, true},
                                                                                {otherForm, true}}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(fs::exists(folder), kept);
    }
    EXPECT_TRUE(fs::exists(root / "stray.txt"));
    EXPECT_EQ(ownerOf(boundLive), kLive);

    // With no live id the bound folder goes, while the copy in use stays: that protection does not
    // depend on the list.
    copies.cleanup({});
    EXPECT_TRUE(fs::exists(inUse));
    EXPECT_FALSE(fs::exists(boundLive));
}

TEST_F(IosMediaCopiesTest, afterARestartSelectionsGoAndLiveSendsStay) {
    const std::string selection = folderOf(copies.copy(source("a.jpg"), std::nullopt));
    const std::string paused = folderOf(copies.copy(source("b.jpg"), std::nullopt));
    copies.bind({paused}, kLive);

    // A second object over the same root stands for the restarted app. It has nothing in use, so
    // the selection goes although it was not released, and the paused send stays through its owner
    // file.
    IosMediaCopies restarted(root.string());
    restarted.cleanup({kLive});
    EXPECT_FALSE(fs::exists(selection));
    EXPECT_TRUE(fs::exists(paused));
}

TEST_F(IosMediaCopiesTest, cleanupRefusesAFileWithACopyFolderName) {
    copies.copy(source("a.jpg"), std::nullopt);
    fs::create_directories(root);
    std::ofstream(root / "44444444-4444-4444-4444-444444444444") << "x";
    // An entry with a copy folder's name must be a directory; otherwise cleanup fails instead of
    // passing over it.
    EXPECT_EQ(failureOf([&] { copies.cleanup({}); }), "ArgumentError: media copy directory changed");

    // Before the first copy there is no root, and cleanup then has nothing to do and does not
    // fail.
    IosMediaCopies missing((home.root() / "none").string());
    EXPECT_EQ(failureOf([&] { missing.cleanup({}); }), "none");
}

TEST_F(IosMediaCopiesTest, discardAndBindTakeOnlyCopyFolders) {
    const std::string folder = folderOf(copies.copy(source("a.jpg"), std::nullopt));
    copies.discard({folder});
    EXPECT_FALSE(fs::exists(folder));
    // Discarding twice is allowed: a folder already gone is no failure.
    EXPECT_EQ(failureOf([&] { copies.discard({folder}); }), "none");

    // Gone from the in-use set too: a folder of that name made again is cleaned up.
    leftFolder(fs::path(folder).filename(), "selection");
    // With no live ids and "selection" as owner, only a leftover in-use entry could keep this
    // folder.
    copies.cleanup({});
    EXPECT_FALSE(fs::exists(folder));

    // A proper name under the wrong parent, a path that climbs out of the root, one with a
    // trailing slash, and the root itself.
    const std::vector<std::string> outside{(home.root() / "11111111-1111-1111-1111-111111111111").string(),
                                           root.string() + "/../11111111-1111-1111-1111-1111111111",
                                           root.string() + "/11111111-1111-1111-1111-11111111111/", root.string()};
    for (const std::string& path : outside) {
        SCOPED_TRACE(path);
        // The form of the path is what is refused, since a well-formed path to a missing folder
        // passed above. Bind applies the same rule before it writes an owner.
        EXPECT_EQ(failureOf([&] { copies.discard({path}); }), "ArgumentError: Failed requirement.");
        EXPECT_EQ(failureOf([&] { copies.bind({path}, kLive); }), "ArgumentError: Failed requirement.");
    }
}

TEST_F(IosMediaCopiesTest, bindToAFolderThatIsGoneFails) {
    const std::string folder = folderOf(copies.copy(source("a.jpg"), std::nullopt));
    fs::remove_all(folder);
    // Unlike discard, bind needs the folder: the owner has to be written into it, and bind does
    // not make it again.
    EXPECT_EQ(failureOf([&] { copies.bind({folder}, kLive); }), "StateError: media owner could not be saved");
}

} // namespace
} // namespace tandrel::ios
