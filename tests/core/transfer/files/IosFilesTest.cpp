/*
 * Runs IosFiles against real directories, FIFOs and links in a scratch area and compares both the
 * results and the exact failures. The path tests build their own IosFiles, while the fixture tests
 * share one that is already prepared over a root one level below the scratch directory. The calls
 * depend on an order: construction resolves the destination, prepare() accepts or makes the
 * directory, and later operations are refused if a different directory has taken its place. Many
 * tests change the tree directly through std::filesystem between calls, so the checks see changes
 * that IosFiles did not make itself.
 */
#include "core/transfer/FileTestSupport.h"

#include "runtime/CancelledError.h"
#include "runtime/Failure.h"
#include "transfer/files/IosFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::transfer {
namespace {

using test::bytes;
using test::digestOf;
using test::expectFailure;
using test::expectFileFailure;
using test::readFile;
using test::ScratchDir;
using test::writeFile;
namespace fs = std::filesystem;

// The root sits below the scratch directory, not at its top, so a test can put link targets and
// renamed roots outside the root and still have them in the scratch area. Members are built in
// declaration order, so scratch_ must come first, then rootPath_, then files_; the reverse order
// on destruction drops files_ before the directory it works in.
class IosFilesTest : public ::testing::Test {
protected:
    IosFilesTest() : rootPath_(scratch_ / "root"), files_(rootPath_.string()) { files_.prepare(); }

    ScratchDir scratch_;
    fs::path rootPath_;
    IosFiles files_;
};

// A file's identity and version are kept with its references and compared with what is read
// later, so their text is fixed: each number in full, the device unsigned, times that may be
// negative, at every width a number can take.
TEST(IosFileFacts, IdentityAndVersionSpellEveryNumberInFull) {
    // The number columns stand in the order in which version() writes them: device, inode, size,
    // modification seconds and nanoseconds, then change seconds and nanoseconds. identity() is the
    // first two alone, so the ordinary row gives 2049:1234567 and its version starts with the same
    // text.
    struct Row {
        const char* name;
        std::uint64_t device;
        std::uint64_t inode;
        std::int64_t size;
        std::int64_t modified;
        std::int64_t modifiedNanos;
        std::int64_t changed;
        std::int64_t changedNanos;
        const char* identity;
        const char* version;
    };
    const Row rows[] = {
        {"zeros", 0, 0, 0, 0, 0, 0, 0, "0:0", "0:0:0:0:0:0:0"},
        {"ordinary", 2049, 1234567, 42, 1766650000, 123456789, 1766650001, 5, "2049:1234567",
         "2049:1234567:42:1766650000:123456789:1766650001:5"},
        {"widest", UINT64_MAX, UINT64_MAX, INT64_MAX, INT64_MIN, 999999999, INT64_MIN, 999999999,
         "18446744073709551615:18446744073709551615",
         "18446744073709551615:18446744073709551615:9223372036854775807:-9223372036854775808:999999999:"
         "-9223372036854775808:999999999"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Value-initialised so that fields the test does not set are zero and not stack garbage.
        struct stat status {};
        status.st_mode = S_IFREG | 0600;
        // The casts fit the fixed-width row values to the platform's own field types, which may
        // differ in width and sign. With UINT64_MAX the text must come back as
        // 18446744073709551615; formatting it as a signed number would give -1.
        status.st_dev = static_cast<dev_t>(row.device);
        status.st_ino = static_cast<ino_t>(row.inode);
        status.st_size = static_cast<off_t>(row.size);
        status.st_mtim.tv_sec = static_cast<time_t>(row.modified);
        status.st_mtim.tv_nsec = static_cast<long>(row.modifiedNanos);
        status.st_ctim.tv_sec = static_cast<time_t>(row.changed);
        status.st_ctim.tv_nsec = static_cast<long>(row.changedNanos);
        const auto facts = IosFileInfo::of(status);
        EXPECT_EQ(facts.identity(), row.identity);
        EXPECT_EQ(facts.version(), row.version);
        EXPECT_TRUE(facts.regular());
        EXPECT_EQ(facts.size(), row.size);
    }
}

TEST(IosFilesPaths, NormalisesAbsolutePaths) {
    struct Row {
        const char* name;
        std::string input;
        std::string expected;
    };
    // The last row climbs back exactly to the root and is valid; one more step up, as in "/.."
    // below, is an error and is not clamped to "/".
    const Row rows[] = {
        {"dots and double slashes", "/a/./b//c/", "/a/b/c"},
        {"parent", "/a/../b", "/b"},
        {"root", "/", "/"},
        {"parent back to root", "/a/..", "/"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IosFiles::absolute(row.input), row.expected);
    }
    expectFailure<runtime::ArgumentError>([] { IosFiles::absolute("/.."); }, "file path escapes root");
    expectFailure<runtime::ArgumentError>([] { IosFiles::absolute("a/b"); }, "absolute file path required");
    // The explicit length keeps the NUL inside the string; built from the literal alone it would
    // end at "/a" and be a valid path.
    expectFailure<runtime::ArgumentError>([] { IosFiles::absolute(std::string("/a\0b", 4)); },
                                          "absolute file path required");
    // The constructor applies the same rule, so a relative destination fails before prepare() is
    // reached.
    expectFailure<runtime::ArgumentError>([] { IosFiles("relative"); }, "absolute file path required");
}

TEST(IosFilesPaths, MissingDestinationIsMadeOnlyWhenAsked) {
    ScratchDir scratch;
    fs::create_directories(scratch / "real/in");
    fs::create_directory_symlink(scratch / "real", scratch / "alias");
    // A link among the existing ancestors is resolved.
    const auto requested = (scratch / "alias/in/./x//y/").string();

    // Construction touches nothing on disk: the path is cleaned and resolved to real/in/x/y,
    // although x and y do not exist yet.
    IosFiles files(requested);
    const auto expected = (fs::canonical(scratch.path()) / "real/in/x/y").string();
    EXPECT_EQ(files.location(), expected);
    EXPECT_FALSE(files.destinationExists());

    // This has to run before the plain prepare() below, which makes the missing directories and
    // would leave prepare(false) nothing to refuse.
    expectFileFailure([&] { IosFiles(requested).prepare(false); }, ENOENT, "directory");
    EXPECT_EQ(files.prepare(), expected);
    // Both new levels must be private to the owner, the intermediate x as well as the final y.
    EXPECT_EQ(test::modeOf(scratch / "real/in/x"), 0700u);
    EXPECT_EQ(test::modeOf(scratch / "real/in/x/y"), 0700u);
    EXPECT_TRUE(files.destinationExists());
}

TEST(IosFilesPaths, DestinationThatIsALinkOrAFileIsRefused) {
    ScratchDir scratch;
    fs::create_directory(scratch / "real");
    fs::create_directory_symlink(scratch / "real", scratch / "link");
    // The refusal comes from the constructor, unlike the link among the ancestors in the previous
    // test, which is followed. What matters is whether the link is the last piece that exists.
    expectFileFailure([&] { IosFiles files((scratch / "link").string()); }, ELOOP, "symbolic link");
    // Also when the link is the deepest existing piece of a longer destination.
    expectFileFailure([&] { IosFiles files((scratch / "link/new").string()); }, ELOOP, "symbolic link");

    writeFile(scratch / "plain", "x");
    // A plain file passes construction, and only prepare() finds that it is not a directory.
    IosFiles files((scratch / "plain").string());
    expectFailure<runtime::ArgumentError>([&] { files.prepare(); }, "receive destination is not a directory");
}

TEST(IosFilesPaths, DestinationMovedBehindALinkIsRefusedOnPrepare) {
    ScratchDir scratch;
    fs::create_directories(scratch / "a/sub");
    fs::create_directories(scratch / "b/sub");
    fs::create_directory_symlink(scratch / "a", scratch / "via");
    // The location is settled here as a/sub/in, because via points to a at this moment.
    IosFiles files((scratch / "via/sub/in").string());
    files.prepare();
    fs::remove(scratch / "via");
    fs::create_directory_symlink(scratch / "b", scratch / "via");
    // The same requested text now leads to b/sub/in. Preparing again must notice the difference
    // and not quietly move the received files to another tree.
    expectFailure<runtime::ArgumentError>([&] { files.prepare(); }, "receive destination changed");
}

TEST_F(IosFilesTest, OperationsNeedPreparation) {
    // The fixture has already made this directory, so the failures below come from the missing
    // prepare() on this object and not from a missing root.
    IosFiles fresh(rootPath_.string());
    const std::vector<std::uint8_t> data{1};
    const std::vector<std::pair<const char*, std::function<void()>>> calls{
        {"info", [&] { fresh.info("a"); }},
        {"write", [&] { fresh.write("a", 0, data); }},
        {"read", [&] { fresh.read("a", 0, 1); }},
        {"ensureDirectory", [&] { fresh.ensureDirectory("a"); }},
        {"remove", [&] { fresh.remove("a"); }},
        {"availableSpace", [&] { fresh.availableSpace(); }},
        {"openReader", [&] { fresh.openReader("a", "v"); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        expectFailure<runtime::StateError>(call, "receive files are not prepared");
    }
    // Checked apart from the table because children() reports an unprepared object differently: as
    // a file failure with ELOOP, not as a StateError.
    expectFileFailure([&] { fresh.children(""); }, ELOOP, "receive root changed");
}

TEST_F(IosFilesTest, UnsafeRelativePathsAreRefusedBeforeAnyCall) {
    // The NUL entry needs its length of 3, or it would shrink to the valid name "a". The empty
    // path is refused here, though children() takes it to mean the root itself.
    const std::string unsafe[] = {
        "", "/a", "a/", "a//b", ".", "..", "a/./b", "a/../b", "../x", "a\\b", std::string("a\0b", 3)};
    for (const auto& path : unsafe) {
        SCOPED_TRACE(path);
        expectFailure<runtime::ArgumentError>([&] { files_.info(path); }, "unsafe receive path");
        expectFailure<runtime::ArgumentError>([&] { files_.write(path, 0, bytes("x")); }, "unsafe receive path");
        expectFailure<runtime::ArgumentError>([&] { files_.ensureDirectory(path); }, "unsafe receive path");
    }
    // Must come before the loop below, which writes into the root; it shows that no refused call
    // left anything behind.
    EXPECT_TRUE(fs::is_empty(rootPath_));
    // Names that only resemble the refused ones. Three dots, a leading dot, a space and non-ASCII
    // letters are ordinary names and must work.
    for (const char* path : {"...", ".hidden", "a b", "ünï"}) {
        SCOPED_TRACE(path);
        files_.write(path, 0, bytes("ok"));
        EXPECT_EQ(readFile(rootPath_ / path), "ok");
    }
}

TEST_F(IosFilesTest, WritesAtOffsetsWithPrivateModes) {
    files_.ensureDirectory("d/e");
    // Writing the tail first puts four bytes at offsets 4 to 7 and leaves a gap at 0 to 3. The
    // second write fills the gap and must not truncate the file, so the result is the eight bytes
    // "headtail".
    files_.write("d/e/f", 4, bytes("tail"));
    files_.write("d/e/f", 0, bytes("head"));
    EXPECT_EQ(readFile(rootPath_ / "d/e/f"), "headtail");
    EXPECT_EQ(test::modeOf(rootPath_ / "d/e/f"), 0600u);
    EXPECT_EQ(test::modeOf(rootPath_ / "d/e"), 0700u);

    // An empty write still creates the file, so a zero-length file needs no separate call.
    files_.write("empty", 0, {});
    EXPECT_TRUE(fs::is_regular_file(rootPath_ / "empty"));
    EXPECT_EQ(fs::file_size(rootPath_ / "empty"), 0u);

    // write() does not make parent directories; ensureDirectory() has to come first.
    expectFileFailure([&] { files_.write("missing/f", 0, bytes("x")); }, ENOENT, "directory");
    expectFileFailure([&] { files_.write("d", 0, bytes("x")); }, EISDIR, "open");
}

TEST_F(IosFilesTest, ReadGivesExactRangesOrNothing) {
    writeFile(rootPath_ / "f", "0123456789");
    // Offset 2 and length 3 cover the bytes at positions 2, 3 and 4.
    EXPECT_EQ(files_.read("f", 2, 3), bytes("234"));
    // The range would end at 14 in a ten-byte file. The answer is nothing at all, not the four
    // bytes that exist, so a caller cannot mistake a short piece for a full one.
    EXPECT_EQ(files_.read("f", 6, 8), std::nullopt);
    // An empty range exactly at the end is valid and gives an empty vector, which differs from
    // nullopt.
    EXPECT_EQ(files_.read("f", 10, 0), std::vector<std::uint8_t>{});
    EXPECT_EQ(files_.read("missing", 0, 1), std::nullopt);
    fs::create_directory(rootPath_ / "dir");
    EXPECT_EQ(files_.read("dir", 0, 0), std::nullopt);
}

TEST_F(IosFilesTest, TruncateOnlyShortens) {
    writeFile(rootPath_ / "f", "0123456789");
    // A length beyond the end is ignored; handing 20 straight to ftruncate would pad the file with
    // zero bytes.
    files_.truncate("f", 20);
    EXPECT_EQ(readFile(rootPath_ / "f"), "0123456789");
    files_.truncate("f", 4);
    EXPECT_EQ(readFile(rootPath_ / "f"), "0123");
}

TEST_F(IosFilesTest, ExclusiveCreationAndPublicationNeverReplace) {
    writeFile(rootPath_ / "taken", "old");
    fs::create_directories(rootPath_ / "full/inner");
    // The link dangles: its target does not exist. A creation that followed it would make
    // scratch_/outside, which is checked for below.
    fs::create_symlink(scratch_ / "outside", rootPath_ / "link");
    writeFile(rootPath_ / "part", "new");

    // The occupants are a file, a non-empty directory and a dangling link. A plain POSIX rename
    // would silently replace the file and the link, so publish() needs a form that refuses an
    // existing name.
    for (const char* name : {"taken", "full", "link"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(files_.createEmpty(name), IosFileCollision);
        EXPECT_THROW(files_.createDirectory(name), IosFileCollision);
        EXPECT_THROW(files_.publish("part", name), IosFileCollision);
    }
    EXPECT_EQ(readFile(rootPath_ / "taken"), "old");
    EXPECT_TRUE(fs::exists(rootPath_ / "full/inner"));
    EXPECT_TRUE(fs::is_symlink(rootPath_ / "link"));
    EXPECT_FALSE(fs::exists(scratch_ / "outside"));
    // A failed publication must leave the partial file in place, so it can still be published
    // under another name.
    EXPECT_EQ(readFile(rootPath_ / "part"), "new");

    files_.ensureDirectory("out");
    files_.publish("part", "out/final");
    EXPECT_EQ(readFile(rootPath_ / "out/final"), "new");
    EXPECT_FALSE(fs::exists(rootPath_ / "part"));
    // The first publication moved part away, so it cannot be published twice. A directory is
    // refused as a source with the same failure.
    expectFailure<runtime::ArgumentError>([&] { files_.publish("part", "out/other"); }, "partial file changed");
    expectFailure<runtime::ArgumentError>([&] { files_.publish("out", "moved"); }, "partial file changed");
}

TEST_F(IosFilesTest, SymbolicLinksAreNeverFollowed) {
    const auto outside = scratch_ / "outside";
    fs::create_directory(outside);
    writeFile(outside / "secret", "keep");
    fs::create_directory_symlink(outside, rootPath_ / "dirlink");
    fs::create_symlink(outside / "secret", rootPath_ / "filelink");

    // A link in the middle of a path.
    expectFileFailure([&] { files_.write("dirlink/secret", 0, bytes("x")); }, ELOOP, "directory");
    // Intermediate links fail even for calls that only look, whereas a missing intermediate
    // directory makes info() return nullopt.
    expectFileFailure([&] { files_.info("dirlink/secret"); }, ELOOP, "directory");
    expectFileFailure([&] { files_.ensureDirectory("dirlink/sub"); }, ELOOP, "directory");
    expectFileFailure([&] { files_.createDirectory("dirlink/sub"); }, ELOOP, "directory");
    expectFileFailure([&] { files_.read("dirlink/secret", 0, 1); }, ELOOP, "directory");
    expectFileFailure([&] { files_.remove("dirlink/secret"); }, ELOOP, "directory");
    expectFileFailure([&] { files_.children("dirlink"); }, ELOOP, "directory");

    // A link as the last piece.
    expectFileFailure([&] { files_.info("filelink"); }, ELOOP, "symbolic link");
    expectFileFailure([&] { files_.write("filelink", 0, bytes("x")); }, ELOOP, "open");
    expectFileFailure([&] { files_.truncate("filelink", 0); }, ELOOP, "open");
    expectFileFailure([&] { files_.read("filelink", 0, 1); }, ELOOP, "symbolic link");

    // The target must be unchanged after all the refused calls, and so must its directory: no
    // "sub" may have appeared there.
    EXPECT_EQ(readFile(outside / "secret"), "keep");
    EXPECT_FALSE(fs::exists(outside / "sub"));
    // Removing the link removes only the link.
    files_.remove("filelink");
    EXPECT_FALSE(fs::is_symlink(rootPath_ / "filelink"));
    EXPECT_EQ(readFile(outside / "secret"), "keep");
}

TEST_F(IosFilesTest, ReplacedRootIsRefusedUntilPreparedAgain) {
    files_.write("a", 0, bytes("1"));
    fs::rename(rootPath_, scratch_ / "old");
    // With the root gone, writing fails, while info() and remove() treat the entry as simply
    // missing.
    expectFileFailure([&] { files_.write("a", 0, bytes("2")); }, ENOENT, "directory");
    EXPECT_EQ(files_.info("a"), std::nullopt);
    files_.remove("a");

    // The old directory stays, so the new one cannot reuse its inode.
    fs::create_directory(rootPath_);
    // The path exists again but names a different directory than the one prepared, so even reading
    // calls are refused until prepare() accepts the new one.
    expectFileFailure([&] { files_.write("a", 0, bytes("2")); }, ELOOP, "receive root changed");
    expectFileFailure([&] { files_.info("a"); }, ELOOP, "receive root changed");
    EXPECT_FALSE(fs::exists(rootPath_ / "a"));

    files_.prepare();
    files_.write("a", 0, bytes("3"));
    EXPECT_EQ(readFile(rootPath_ / "a"), "3");
}

TEST_F(IosFilesTest, SpecialFilesAreNoRegularFiles) {
    // A plain blocking open of a FIFO waits for the other end, so these calls must return with a
    // failure and not hang the test.
    ASSERT_EQ(::mkfifo((rootPath_ / "fifo").c_str(), 0600), 0);
    expectFileFailure([&] { files_.write("fifo", 0, bytes("x")); }, EINVAL, "regular file required");
    // "v" is not the FIFO's version, yet the failure names the file kind, so the kind is judged
    // before the version.
    expectFileFailure([&] { files_.openReader("fifo", "v"); }, EINVAL, "regular file required");
    EXPECT_FALSE(files_.info("fifo")->regular());
    // A zero-length read of a regular file gives an empty vector; here the file kind makes it
    // nullopt.
    EXPECT_EQ(files_.read("fifo", 0, 0), std::nullopt);
    EXPECT_FALSE(files_.matches("fifo", 0, digestOf("")));
}

TEST_F(IosFilesTest, InfoAndDeleteOfMissingEntries) {
    EXPECT_EQ(files_.info("nothing/here"), std::nullopt);
    files_.remove("nothing");
    files_.remove("nothing/here");
    fs::create_directory(rootPath_ / "dir");
    // remove() unlinks files and links but refuses a directory, even an empty one.
    expectFileFailure([&] { files_.remove("dir"); }, EISDIR, "unlink");

    writeFile(rootPath_ / "f", "abc");
    const auto info = files_.info("f");
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->regular());
    EXPECT_FALSE(info->directory());
    EXPECT_EQ(info->size(), 3);
    // Lookup by absolute path and lookup below the root must give equal facts for one file.
    EXPECT_EQ(IosFiles::pathInfo((rootPath_ / "f").string()), info);
    EXPECT_TRUE(files_.info("dir")->directory());
}

TEST_F(IosFilesTest, VersionChangesWithContentAndIdentity) {
    writeFile(rootPath_ / "f", "abc");
    const auto before = *files_.info("f");
    // The first entry leaves the access time alone; the second sets the modification time. The
    // bytes and inode stay the same, so only the version may change.
    const timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (rootPath_ / "f").c_str(), times, 0), 0);
    const auto touched = *files_.info("f");
    EXPECT_EQ(touched.identity(), before.identity());
    EXPECT_NE(touched.version(), before.version());

    writeFile(rootPath_ / "g", "abc");
    // Both files exist until the rename, so they have different inodes. The name f then leads to
    // the inode of g, and the identity changes although the bytes are equal.
    fs::rename(rootPath_ / "g", rootPath_ / "f");
    EXPECT_NE(files_.info("f")->identity(), before.identity());
}

TEST_F(IosFilesTest, ChildrenInUtf16Order) {
    for (const char* name : {"b", "A", ".x", "\xEF\xBC\xA1" /* U+FF21 */, "\xF0\x9F\x98\x80" /* U+1F600 */}) {
        writeFile(rootPath_ / name, "");
    }
    fs::create_directory(rootPath_ / "sub");
    fs::create_symlink("/nowhere", rootPath_ / "sub/link");
    // U+1F600 is stored in UTF-16 as D83D DE00, and D83D is below FF21, so it sorts before U+FF21.
    // Sorting by UTF-8 bytes would give the opposite, since F0 is above EF.
    const std::vector<std::string> expected{".x", "A", "b", "sub", "\xF0\x9F\x98\x80", "\xEF\xBC\xA1"};
    EXPECT_EQ(files_.children(""), expected);
    // The dangling link is listed by name without being followed.
    EXPECT_EQ(files_.children("sub"), std::vector<std::string>{"link"});
}

TEST_F(IosFilesTest, MatchesSizeAndDigest) {
    writeFile(rootPath_ / "f", "content");
    EXPECT_TRUE(files_.matches("f", 7, digestOf("content")));
    EXPECT_FALSE(files_.matches("f", 7, digestOf("CONTENT")));
    // The digest is right but the size is not; both must agree.
    EXPECT_FALSE(files_.matches("f", 6, digestOf("content")));
    EXPECT_FALSE(files_.matches("missing", 7, digestOf("content")));

    // The length is 3,145,733 bytes, five more than three whole mebibytes, so a digest taken over
    // whole mebibytes only would miss the end.
    std::string big(3 * 1'048'576 + 5, 'z');
    writeFile(rootPath_ / "big", big);
    EXPECT_TRUE(files_.matches("big", static_cast<std::int64_t>(big.size()), digestOf(big)));

    std::stop_source stop;
    stop.request_stop();
    // The file does match, so the exception can only come from the stop request.
    EXPECT_THROW(files_.matches("f", 7, digestOf("content"), stop.get_token()), runtime::CancelledError);
}

TEST_F(IosFilesTest, FreeSpaceComesFromTheProbeOverTheRoot) {
    EXPECT_GT(files_.availableSpace(), 0);
    // The probe writes to seen by reference, so seen is declared before probed and outlives it.
    // Starting at -1, which is no descriptor, shows whether the probe was called with a real one.
    int seen = -1;
    IosFiles probed(rootPath_.string(), [&](int fd) {
        seen = fd;
        return std::int64_t{42};
    });
    probed.prepare();
    EXPECT_EQ(probed.availableSpace(), 42);
    EXPECT_GE(seen, 0);
}

} // namespace
} // namespace tandrel::transfer
