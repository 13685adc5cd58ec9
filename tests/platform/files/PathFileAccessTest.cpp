/*
 * Checks how file names get their media types from glob files and how picked paths are kept as
 * bookmarks and opened again. The tests set up a Scratch first, which points HOME and
 * XDG_DATA_HOME at a fresh directory, and write their files there before anything reads them. The
 * glob test hands a globs2 file straight to SharedMimeGlobs, while the last test goes through
 * IosFileContentAccess, which has to find its globs below the data home.
 */
#include "platform/files/PathFileAccess.h"
#include "platform/files/SharedMimeGlobs.h"
#include "transfer/files/IosFileContentAccess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tandrel::platform {
namespace {

namespace fs = std::filesystem;

// Declare it first in a test: locals are destroyed in reverse order, so readers and access objects
// go before the directory is removed.
class Scratch {
public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "tandrel-platform-files-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, so the buffer must be writable and path_ is taken
        // from it only afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
        ::setenv("HOME", path_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (path_ / "data").c_str(), 1);
    }
    ~Scratch() {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Creates the parent folders first, since a stream does not. The temporary stream closes at the
// end of its statement, so the text is on file before the caller goes on.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Most names are typed by their suffix: whatever finds a glob by it must pick what matching every
// glob in order would, case, several dots, ties and the globs of other shapes included.
TEST(SharedMimeGlobs, HighestWeightThenLongestPatternWins) {
    Scratch scratch;
    // A line reads weight:type:glob, with cs for a case-sensitive glob. a.tar.gz matches at 80, 50
    // and 50, so weight decides. libz.so.1 matches *.[1-9] and *.so.[0-9]* at 50 each, so the
    // longer pattern decides. a.dup ties in both, and the earlier line wins.
    write(scratch.path() / "globs2", "# comment\n"
                                     "80:text/x-special:*.tar.gz\n"
                                     "50:application/gzip:*.gz\n"
                                     "50:application/x-compressed-tar:*.tar.gz\n"
                                     "50:text/x-readme:README:cs\n"
                                     "50:text/x-makefile:makefile\n"
                                     "40:text/x-ignored:__NOGLOBS__\n"
                                     "50:text/x-c++src:*.C:cs\n"
                                     "50:text/x-csrc:*.c\n"
                                     "50:text/x-first:*.dup\n"
                                     "50:text/x-second:*.dup\n"
                                     "50:text/troff:*.[1-9]\n"
                                     "60:application/x-trash:*~\n"
                                     "50:application/x-sharedlib:*.so.[0-9]*\n"
                                     "40:text/x-changelog:changelog*\n"
                                     "bad line\n");
    // A path that does not exist and the malformed last line must both be passed over without
    // losing the good entries.
    const SharedMimeGlobs globs({scratch.path() / "globs2", scratch.path() / "missing"});
    struct Row {
        const char* name;
        std::optional<std::string> type;
    };
    // README is case-sensitive, so readme finds nothing, while MakeFile matches makefile.
    // changelog* is anchored at the start, which rules out old-changelog.
    const Row rows[] = {
        {"a.tar.gz", "text/x-special"},
        {"a.GZ", "application/gzip"},
        {"README", "text/x-readme"},
        {"readme", std::nullopt},
        {"MakeFile", "text/x-makefile"},
        {".hidden.gz", "application/gzip"},
        {"plain", std::nullopt},
        {"x.C", "text/x-c++src"},
        {"x.c", "text/x-csrc"},
        {"A.TAR.GZ", "text/x-special"},
        {"a.dup", "text/x-first"},
        {"ls.1", "text/troff"},
        {"notes.c~", "application/x-trash"},
        {"c", std::nullopt},
        {"a.tar", std::nullopt},
        {"libz.so.1", "application/x-sharedlib"},
        {"libz.so.x", std::nullopt},
        {"ChangeLog.old", "text/x-changelog"},
        {"old-changelog", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(globs.mediaType(row.name), row.type);
    }
}

TEST(PathFileAccess, BookmarksAreNormalisedAbsolutePaths) {
    Scratch scratch;
    PathFileAccess access(SharedMimeGlobs(std::vector<fs::path>{}));
    const auto url = transfer::PickedUrl::file(scratch.path().string() + "/./a//b.txt");
    // False is no refusal here: the same URL still yields a bookmark on the next line.
    EXPECT_FALSE(access.startAccessing(url));
    const auto bookmark = access.bookmark(url);
    ASSERT_TRUE(bookmark);
    const auto expected = scratch.path().string() + "/a/b.txt";
    // The bookmark is the path text itself, with /./a//b.txt reduced to /a/b.txt. No such file was
    // created, so neither making nor resolving a bookmark needs one.
    EXPECT_EQ(std::string(bookmark->begin(), bookmark->end()), expected);
    const auto resolved = access.resolve(*bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url, transfer::PickedUrl::file(expected));
    EXPECT_FALSE(resolved->stale);

    // Texts that are not normalised absolute paths: relative, with "..", with a doubled slash,
    // with a NUL inside and with a byte that is not UTF-8. The explicit length 4 keeps the NUL and
    // the b after it.
    const std::vector<std::string> refused{"relative", "/a/../b", "/a//b", std::string("/a\0b", 4), "/\xff"};
    for (const auto& text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(access.resolve(std::vector<std::uint8_t>(text.begin(), text.end())));
    }
    EXPECT_FALSE(access.bookmark(transfer::PickedUrl("https", std::string("/x"))));
    EXPECT_FALSE(access.bookmark(transfer::PickedUrl::file("relative")));
}

TEST(PathFileAccess, PickedFilesOpenAgainInANewProcess) {
    Scratch scratch;
    // Lies below XDG_DATA_HOME, and has to exist before the first PathFileAccess is built. The
    // photo's upper-case suffix must still match *.jpg.
    write(scratch.path() / "data/mime/globs2", "50:image/jpeg:*.jpg\n");
    write(scratch.path() / "pick/photo.JPG", "jpeg");
    transfer::IosFileContentAccess first(std::make_shared<PathFileAccess>());
    const auto content = first.prepare({transfer::PickedUrl::file((scratch.path() / "pick").string())}, "t1");
    // The folder was picked, not the file, so the photo is expected as the second entry.
    const auto& photo = content.manifest().entries().at(1);
    EXPECT_EQ(photo.mediaType(), "image/jpeg");

    // A fresh access object stands for the new process: the prepared source is all it gets from
    // the first one.
    transfer::IosFileContentAccess later(std::make_shared<PathFileAccess>());
    auto reader = later.open(content.sources().at(photo.id()), {});
    std::vector<std::uint8_t> buffer(8);
    // Four bytes in a buffer of eight give a short read, then -1 marks the end.
    EXPECT_EQ(reader->read(buffer, 0, 8, {}), 4);
    EXPECT_EQ(reader->read(buffer, 0, 8, {}), -1);
    reader->close();
}

} // namespace
} // namespace tandrel::platform
