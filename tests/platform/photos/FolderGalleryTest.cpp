/*
 * Checks that FolderGallery copies received files into separate folders for photos and videos and
 * recognises by content what it already saved. The fixture supplies a temporary home, a gallery
 * and a folder of received files; receive() puts a file there and returns the path that goes to
 * addAsset() or holds(). The outcome is then read back from disk with contentOf() and namesIn().
 * addAsset() returns an empty optional on success and otherwise an error with a domain and a code.
 */
#include "platform/photos/FolderGallery.h"

#include "support/TemporaryHome.h"

#include <fstream>
#include <gtest/gtest.h>

namespace tandrel::platform {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing copy shows up as a content
// mismatch.
std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FolderGalleryTest : public ::testing::Test {
protected:
    // Must stay the first member: members are built in order, so the gallery and the received path
    // come after the temporary home and are destroyed before it.
    testing::TemporaryHome home;
    FolderGallery library;
    fs::path received = home.root() / "Belgeler" / "Alınanlar";

    FolderGalleryTest() { fs::create_directories(received); }

    // A name used again overwrites the earlier file. The returned path is then the same string as
    // before but leads to the new bytes.
    std::string receive(const std::string& name, const std::string& content) {
        std::ofstream(received / name, std::ios::binary) << content;
        return (received / name).string();
    }

    // Directory order is unspecified, hence the sort. Every entry counts, so a leftover temporary
    // file would show up as well. A missing folder throws.
    static std::vector<std::string> namesIn(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FolderGalleryTest, photosAndVideosLandInTheirUserFoldersAsCopies) {
    EXPECT_EQ(library.addOnlyAuthorization(), PhotoAuthorization::AUTHORIZED);
    const std::string photo = receive("tatil.jpg", "jpeg");
    const std::string video = receive("klip.mov", "movie");
    EXPECT_EQ(library.addAsset(photo, PhotoResourceType::PHOTO), std::nullopt);
    EXPECT_EQ(library.addAsset(video, PhotoResourceType::VIDEO), std::nullopt);
    EXPECT_EQ(contentOf(home.root() / "Resimler" / "Tandrel" / "tatil.jpg"), "jpeg");
    EXPECT_EQ(contentOf(home.root() / "Videolar" / "Tandrel" / "klip.mov"), "movie");
    // The sources must survive, so saving may not be a move.
    EXPECT_TRUE(fs::exists(photo));
    EXPECT_TRUE(fs::exists(video));
}

TEST_F(FolderGalleryTest, aFileIsHeldOnceSavedUnderItsNameOrANumberedOne) {
    const std::string first = receive("a.jpg", "first");
    EXPECT_FALSE(library.holds(first, PhotoResourceType::PHOTO));
    ASSERT_EQ(library.addAsset(first, PhotoResourceType::PHOTO), std::nullopt);
    EXPECT_TRUE(library.holds(first, PhotoResourceType::PHOTO));
    // The resource type selects the folder searched, so a saved photo is unknown among the videos.
    EXPECT_FALSE(library.holds(first, PhotoResourceType::VIDEO));
    // Same name, other bytes (also a longer run of the same ones): not held until it is saved.
    for (const std::string content : {"other", "firstfirst"}) {
        SCOPED_TRACE(content);
        // Rewrites the same received file in each pass: "other" is saved as a (1).jpg, then
        // "firstfirst" as a (2).jpg. The latter begins with the bytes of a.jpg, so a comparison
        // that stops at the shorter file's end would wrongly match.
        const std::string next = receive("a.jpg", content);
        EXPECT_FALSE(library.holds(next, PhotoResourceType::PHOTO));
        ASSERT_EQ(library.addAsset(next, PhotoResourceType::PHOTO), std::nullopt);
        EXPECT_TRUE(library.holds(next, PhotoResourceType::PHOTO));
    }
    // A space sorts before a dot, which puts the numbered names ahead of a.jpg.
    EXPECT_EQ(namesIn(home.root() / "Resimler" / "Tandrel"),
              (std::vector<std::string>{"a (1).jpg", "a (2).jpg", "a.jpg"}));
    // The copies under the plain name and " (1)" deleted since: the one under " (2)" still counts.
    fs::remove(home.root() / "Resimler" / "Tandrel" / "a.jpg");
    fs::remove(home.root() / "Resimler" / "Tandrel" / "a (1).jpg");
    // The search may not stop at the first unused name, as only a (2).jpg is left.
    EXPECT_TRUE(library.holds(receive("a.jpg", "firstfirst"), PhotoResourceType::PHOTO));
    // These bytes were only in the deleted a.jpg. What counts is the files present, not what was
    // once saved.
    EXPECT_FALSE(library.holds(receive("a.jpg", "first"), PhotoResourceType::PHOTO));
}

TEST_F(FolderGalleryTest, aClashingNameGetsANumberAndNothingIsLeftAside) {
    const std::string first = receive("a.jpg", "first");
    EXPECT_EQ(library.addAsset(first, PhotoResourceType::PHOTO), std::nullopt);
    const std::string second = receive("a.jpg", "second");
    EXPECT_EQ(library.addAsset(second, PhotoResourceType::PHOTO), std::nullopt);
    const fs::path folder = home.root() / "Resimler" / "Tandrel";
    // Exactly two names: the copying leaves no working file in the folder.
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"a (1).jpg", "a.jpg"}));
    // The file saved earlier keeps the plain name and its content; the newcomer takes the number.
    EXPECT_EQ(contentOf(folder / "a.jpg"), "first");
    EXPECT_EQ(contentOf(folder / "a (1).jpg"), "second");
}

TEST_F(FolderGalleryTest, aFileThatCannotBeReadIsAnErrorOfTheSystem) {
    const auto missing = library.addAsset((received / "none.jpg").string(), PhotoResourceType::PHOTO);
    ASSERT_TRUE(missing.has_value());
    // The code is an errno value, with the domain naming its origin.
    EXPECT_EQ(missing->domain, "POSIX");
    EXPECT_EQ(missing->code, ENOENT);

    // The link leads to a readable file and is refused all the same. ELOOP is what open() reports
    // for a link when told not to follow it.
    fs::create_symlink(receive("real.jpg", "x"), received / "link.jpg");
    const auto link = library.addAsset((received / "link.jpg").string(), PhotoResourceType::PHOTO);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->code, ELOOP);
    // Neither failure may leave a partial copy. The folder itself must exist by now, or the
    // directory iterator would throw.
    EXPECT_TRUE(namesIn(home.root() / "Resimler" / "Tandrel").empty());
}

} // namespace
} // namespace tandrel::platform
