/*
 * Checks how FolderPhotoLibrary presents folders on disk as a photo library. Tests either hand the
 * library to PhotoKitAssetSource, list its assets and stream them through readers until a read
 * returns a negative count, or ask the library itself for assets, resources and authorization. The
 * fixture lays out a small picture tree with fixed modification times before it builds the
 * library; tests with further folders build their own on the same tree. HOME affects the results,
 * because a folder that is the home directory is not taken in.
 */
#include "platform/photos/FolderPhotoLibrary.h"
#include "runtime/CancelledError.h"
#include "transfer/files/PhotoFailures.h"
#include "transfer/files/PhotoKitAssetSource.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tandrel::platform {
namespace {

namespace fs = std::filesystem;
using transfer::PhotoKitAssetSource;

// The tree holds one still and movie pair, one separate clip, and two entries that must not be
// listed: a text file and a symbolic link.
class FolderPhotoLibraryTest : public ::testing::Test {
protected:
    FolderPhotoLibraryTest() {
        std::string pattern = (fs::temp_directory_path() / "tandrel-photos-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        root_ = pattern;
        ::setenv("HOME", root_.c_str(), 1);
        // Both levels are needed now, because write() creates no folders.
        fs::create_directories(root_ / "Pictures/2023");
        // The still and the movie share folder, stem and time, and are expected to form one Live
        // Photo.
        write("Pictures/2023/IMG_1.HEIC", std::string(10, 'h'), 1'000);
        write("Pictures/2023/IMG_1.MOV", std::string(20, 'm'), 1'000);
        // 5 MiB and 3 bytes, so that reads of at most 1 MiB cannot end on a full piece. At 500
        // seconds it is older than the pair and comes first in listings.
        write("Pictures/clip.mp4", std::string(5 * 1'048'576 + 3, 'c'), 500);
        // The oldest file of all: if it were taken for media, it would head the list.
        write("Pictures/notes.txt", "not a photo", 10);
        // Following the link would list the same clip a second time.
        fs::create_symlink(root_ / "Pictures/clip.mp4", root_ / "Pictures/link.mp4");
        library_ = std::make_shared<FolderPhotoLibrary>(root_ / "Pictures");
    }
    ~FolderPhotoLibraryTest() override {
        library_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Sets the time only after the stream has closed, since writing would change it again. The two
    // timespecs are access and modification time, in seconds; listings give milliseconds.
    void write(const std::string& name, const std::string& content, std::int64_t seconds) {
        std::ofstream(root_ / name, std::ios::binary) << content;
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / name).c_str(), times, 0), 0);
    }

    fs::path root_;
    std::shared_ptr<FolderPhotoLibrary> library_;
};

TEST_F(FolderPhotoLibraryTest, ListsPhotosAndVideosOldestFirstWithLivePhotosPaired) {
    PhotoKitAssetSource source(true, true, library_);
    const auto metas = source.list();
    std::vector<std::string> keys;
    for (const auto& meta : metas) {
        // A key is the asset's path below the root, a resource number and the file name. The
        // paired movie keeps the still's path, as in 2023/IMG_1.HEIC/9/IMG_1.MOV. A file time of
        // 500 seconds appears as 500000.
        keys.push_back(meta.sourceKey() + "@" + std::to_string(meta.createdAt()));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"clip.mp4/2/clip.mp4@500000", "2023/IMG_1.HEIC/1/IMG_1.HEIC@1000000",
                                              "2023/IMG_1.HEIC/9/IMG_1.MOV@1000000"}));
    // Without videos the clip drops out, but both files of the Live Photo stay, so its movie goes
    // with the photos.
    EXPECT_EQ(PhotoKitAssetSource(true, false, library_).list().size(), 2u);
    // Counts assets, not files: the pair is one photo and the clip one video.
    EXPECT_EQ(PhotoKitAssetSource::libraryCounts(*library_), (transfer::PhotoLibraryCounts{1, 1, false}));

    auto reader = source.open(metas[0]);
    // Far larger than 1 MiB, to show that a read hands out no more than that however much room
    // there is.
    std::vector<std::uint8_t> buffer(4'000'000);
    std::int64_t total = 0;
    // The bound keeps a reader that never reports its end from hanging the test. At 1 MiB a read,
    // this clip needs at least six.
    for (int i = 0; i < 100; ++i) {
        const auto n = reader->read(buffer, 0, static_cast<std::int32_t>(buffer.size()), {});
        if (n < 0) {
            break;
        }
        EXPECT_LE(n, 1'048'576);
        total += n;
    }
    EXPECT_EQ(total, 5 * 1'048'576 + 3);
    reader->close();
}

TEST_F(FolderPhotoLibraryTest, EverySpellingOfTheRootListsTheSameAssets) {
    const auto expected = PhotoKitAssetSource(true, true, library_).list();
    // Keys are relative to the root, so a trailing slash, a dot, a ".." or a doubled slash must
    // not leak into them.
    for (const auto& spelling : {(root_ / "Pictures/").string(), (root_ / "Pictures/.").string(),
                                 (root_ / "Pictures/2023/..").string(), (root_ / "Pictures//").string()}) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(PhotoKitAssetSource(true, true, std::make_shared<FolderPhotoLibrary>(spelling)).list(), expected);
    }
}

TEST_F(FolderPhotoLibraryTest, AnAssetAddedAfterTheListingIsLookedUpAgain) {
    const auto assets = library_->fetchAssets({transfer::PhotoLibrary::MediaType::IMAGE});
    ASSERT_EQ(assets.size(), 1u);
    // One image asset with two resources, the still and its movie.
    EXPECT_EQ(library_->resources(assets[0]).size(), 2u);
    write("Pictures/later.png", "p", 2'000);
    // This asset was in no earlier fetch, so the library has to look on disk for the name it is
    // given.
    const auto later = library_->resources({"later.png", std::nullopt});
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].locator, "later.png");
    // A file that is not there gives an empty list rather than an error.
    EXPECT_TRUE(library_->resources({"gone.jpg", std::nullopt}).empty());
}

TEST_F(FolderPhotoLibraryTest, ClosingMidStreamStopsTheRequest) {
    PhotoKitAssetSource source(false, true, library_);
    // With photos switched off, the clip is the first entry.
    auto reader = source.open(source.list()[0]);
    std::vector<std::uint8_t> buffer(2 * 1'048'576);
    // Takes 16 bytes of the first 1 MiB piece and leaves 1'048'560 in the reader when it is
    // closed. The next read returns just those, although its buffer has room for 2 MiB.
    EXPECT_EQ(reader->read(buffer, 0, 16, {}), 16);
    reader->close();
    // The array in hand is still handed out, then the closed pipe ends every read.
    EXPECT_EQ(reader->read(buffer, 0, 2 * 1'048'576, {}), 1'048'576 - 16);
    // Cancellation instead of -1, so that a stream cut short cannot pass for a complete file.
    EXPECT_THROW(reader->read(buffer, 0, 16, {}), runtime::CancelledError);
}

TEST_F(FolderPhotoLibraryTest, FurtherFoldersJoinTheLibraryUnderNamesOfTheirOwn) {
    fs::create_directories(root_ / "Videos/Tandrel");
    write("Videos/Tandrel/clip.mp4", "vvvv", 700);
    // A file of a further folder with a name the main root also has: both are listed, each read
    // from its own folder; folders already covered add nothing twice, a missing one nothing.
    auto library = std::make_shared<FolderPhotoLibrary>(
        root_ / "Pictures",
        std::vector<fs::path>{root_ / "Videos", root_ / "Pictures/2023", root_ / "Pictures", root_ / "none"});
    // Written after the library was built and still expected, so folders have to be read when
    // listing, not once at construction.
    write("Videos/clip.mp4", "other", 800);
    // Three videos: the main clip and one in each of Videos and Videos/Tandrel. The photo in
    // Pictures/2023 is counted once, though that folder was also given as a further one.
    EXPECT_EQ(PhotoKitAssetSource::libraryCounts(*library), (transfer::PhotoLibraryCounts{1, 3, false}));
    PhotoKitAssetSource source(false, true, library);
    std::vector<std::string> names;
    std::vector<std::int64_t> sizes;
    for (const auto& meta : source.list()) {
        names.push_back(meta.sourceKey());
        auto reader = source.open(meta);
        std::vector<std::uint8_t> buffer(8 * 1'048'576);
        std::int64_t total = 0;
        for (int i = 0; i < 100; ++i) {
            const auto n = reader->read(buffer, 0, static_cast<std::int32_t>(buffer.size()), {});
            if (n < 0) {
                break;
            }
            total += n;
        }
        reader->close();
        sizes.push_back(total);
    }
    // Ordered by time, 500, 700 and 800 seconds. Main-root names stay bare, while those of the
    // first further folder start with @1, which keeps the two clip.mp4 files apart.
    EXPECT_EQ(names, (std::vector<std::string>{"clip.mp4/2/clip.mp4", "@1/Tandrel/clip.mp4/2/clip.mp4",
                                               "@1/clip.mp4/2/clip.mp4"}));
    // The sizes show that each key opened its own file: "vvvv" has 4 bytes and "other" has 5.
    EXPECT_EQ(sizes, (std::vector<std::int64_t>{5 * 1'048'576 + 3, 4, 5}));
}

TEST_F(FolderPhotoLibraryTest, AnUnreadableLibraryIsDenied) {
    auto missing = std::make_shared<FolderPhotoLibrary>(root_ / "nowhere");
    EXPECT_THROW(PhotoKitAssetSource(true, true, missing).list(), transfer::PhotoAccessDenied);
    // When neither photos nor videos are wanted, the unreadable folder does not matter and the
    // list is just empty.
    EXPECT_TRUE(PhotoKitAssetSource(false, false, missing).list().empty());
}

// Which further folders join: one that xdg-user-dirs set to the home folder because its own
// folder is missing, one that holds the main root, and one that lies within it all add nothing,
// so no file is listed twice; a main-root folder named like a further folder's names is read
// from the main root. A main root that is the home folder adds nothing, and the further folders
// still join.
TEST_F(FolderPhotoLibraryTest, FurtherFoldersNeverListAFileTwiceNorReadFromAnotherFolder) {
    // A real folder named like the prefix of the first further folder.
    fs::create_directories(root_ / "Pictures/@1");
    write("Pictures/@1/clip.mp4", "from pictures", 600);
    fs::create_directories(root_ / "Videos");
    write("Videos/clip.mp4", "from videos!", 700);
    struct Row {
        std::string name;
        fs::path home;
        std::vector<fs::path> further;
        std::vector<std::string> names;
        std::vector<std::string> contents;
    };
    // The main root's own @1 folder is listed under @0/@1, which leaves @1/clip.mp4 free for the
    // further folder. The first three rows show that it gets @0 even when no further folder joins.
    const std::vector<std::string> pictures{"clip.mp4/2/clip.mp4", "@0/@1/clip.mp4/2/clip.mp4"};
    const std::vector<std::string> fromPictures{"clip", "from pictures"};
    // In the first row HOME is Videos, so Videos/. is the home folder once normalised and is
    // skipped. In the last row HOME is Pictures: its clips vanish, yet Videos keeps the name @1.
    const std::vector<Row> rows{
        {"the home folder, apart from the main root", root_ / "Videos", {root_ / "Videos/."}, pictures, fromPictures},
        {"a folder that holds the main root", root_ / "elsewhere", {root_}, pictures, fromPictures},
        {"a folder within the main root", root_, {root_ / "Pictures/2023"}, pictures, fromPictures},
        {"the videos folder",
         root_,
         {root_ / "Videos"},
         {"clip.mp4/2/clip.mp4", "@0/@1/clip.mp4/2/clip.mp4", "@1/clip.mp4/2/clip.mp4"},
         {"clip", "from pictures", "from videos!"}},
        {"a main root that is the home folder",
         root_ / "Pictures",
         {root_ / "Videos"},
         {"@1/clip.mp4/2/clip.mp4"},
         {"from videos!"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ::setenv("HOME", row.home.c_str(), 1);
        // Built anew in each row, after HOME has been set, because the home folder decides which
        // folders join.
        auto library = std::make_shared<FolderPhotoLibrary>(root_ / "Pictures", row.further);
        PhotoKitAssetSource source(false, true, library);
        std::vector<std::string> names;
        std::vector<std::string> contents;
        for (const auto& meta : source.list()) {
            names.push_back(meta.sourceKey());
            auto reader = source.open(meta);
            std::vector<std::uint8_t> buffer(8 * 1'048'576);
            std::string content;
            for (int i = 0; i < 100; ++i) {
                const auto n = reader->read(buffer, 0, static_cast<std::int32_t>(buffer.size()), {});
                if (n < 0) {
                    break;
                }
                // Only the first n bytes are from this read; the rest of the buffer is old.
                content.append(buffer.begin(), buffer.begin() + n);
            }
            reader->close();
            contents.push_back(content.size() > 20 ? "clip" : content);
        }
        EXPECT_EQ(names, row.names);
        EXPECT_EQ(contents, row.contents);
    }
}

// Access follows every folder of the library: photos may be missing while videos are there, and
// a home folder given as pictures counts as none.
TEST_F(FolderPhotoLibraryTest, AccessIsGrantedWhileAnyFolderCanBeRead) {
    fs::create_directories(root_ / "Videos");
    write("Videos/clip.mp4", "vvvv", 700);
    struct Row {
        std::string name;
        fs::path main;
        std::vector<fs::path> further;
        transfer::PhotoLibrary::Authorization expected;
    };
    // HOME is the fixture's root here, so the last row is denied although that folder exists and
    // can be read.
    const std::vector<Row> rows{
        {"no pictures folder, a videos folder",
         root_ / "nowhere",
         {root_ / "Videos"},
         transfer::PhotoLibrary::Authorization::AUTHORIZED},
        {"neither folder", root_ / "nowhere", {root_ / "none"}, transfer::PhotoLibrary::Authorization::DENIED},
        {"only the home folder as pictures", root_, {root_ / "none"}, transfer::PhotoLibrary::Authorization::DENIED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FolderPhotoLibrary library(row.main, row.further);
        EXPECT_EQ(library.authorizationStatus(), row.expected);
    }
    auto videosOnly = std::make_shared<FolderPhotoLibrary>(root_ / "nowhere", std::vector<fs::path>{root_ / "Videos"});
    // Listing follows the same rule: the missing main folder does not stop the video from being
    // found.
    EXPECT_EQ(PhotoKitAssetSource(false, true, videosOnly).list().size(), 1u);
}

} // namespace
} // namespace tandrel::platform
