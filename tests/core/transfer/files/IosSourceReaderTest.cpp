/*
 * Checks the readers that IosFiles hands out for files picked as a source, mostly through both
 * ways of opening them. A caller notes a file's version when it is picked and passes it in at
 * opening, where a mismatch is refused; the reader then delivers bytes and reports a later change
 * when it reaches the end. The fixture supplies one small file in a subfolder, and the tests alter
 * it before opening or between opening and reading. The remaining tests cover file kinds, links
 * and the limits of a single read.
 */
#include "core/transfer/FileTestSupport.h"

#include "runtime/CancelledError.h"
#include "runtime/Failure.h"
#include "transfer/files/IosFiles.h"
#include "transfer/model/ContentAccessException.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tandrel::transfer {
namespace {

using test::expectAccess;
using test::expectFailure;
using test::expectFileFailure;
using test::ScratchDir;
using test::writeFile;
namespace fs = std::filesystem;

// Eight mebibytes, well above the 1,048,576 bytes that one read returns, so the reader's own cap
// and not the buffer sets the result.
constexpr std::int32_t kBuffer = 8'388'608;

// Reads everything up to the end; the failure at the end, if any, passes on.
std::string drain(AssetReader& reader, std::size_t* delivered = nullptr) {
    std::vector<std::uint8_t> buffer(64);
    std::string out;
    // The bound turns a reader that does not end into a test failure instead of a hang. With a
    // 64-byte buffer it allows up to 640,000 bytes.
    for (int i = 0; i < 10'000; ++i) {
        // Stored before each read because a read may throw and out is then lost. For the
        // twelve-byte file, the first read returns 12, the next pass stores 12, and a failure at
        // the end leaves that count with the caller.
        if (delivered != nullptr) {
            *delivered = out.size();
        }
        const auto n = reader.read(buffer, 0, static_cast<std::int32_t>(buffer.size()), {});
        if (n < 0) {
            return out;
        }
        out.append(buffer.begin(), buffer.begin() + n);
    }
    // A non-fatal failure, since the fatal ASSERT macros cannot be used in a function that returns
    // a value.
    ADD_FAILURE() << "no end";
    return out;
}

// Sets the modification time only and leaves the access time and the bytes as they are.
void touch(const fs::path& path, std::int64_t seconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The two ways to open a picked file: by absolute path, and inside a picked folder by relative path.
struct Opener {
    const char* name;
    std::function<std::unique_ptr<AssetReader>(const fs::path& folder, const std::string& relative,
                                               const std::optional<std::string>& version)>
        open;
};

const Opener kOpeners[] = {
    {"picked file",
     [](const fs::path& folder, const std::string& relative, const std::optional<std::string>& version) {
         return IosFiles::openSelectedFile((folder / relative).string(), version);
     }},
    {"file in picked folder",
     [](const fs::path& folder, const std::string& relative, const std::optional<std::string>& version) {
         // This object is gone once the lambda returns, so the reader must keep working without
         // the IosFiles that opened it. prepare(false) demands an existing folder and does not
         // make one.
         IosFiles files(folder.string());
         files.prepare(false);
         return files.openReader(relative, version);
     }},
};

class IosSourceReaderTest : public ::testing::Test {
protected:
    IosSourceReaderTest() : folder_(scratch_ / "picked") {
        fs::create_directories(folder_ / "sub");
        writeFile(folder_ / "sub/f.txt", "picked bytes");
    }

    // Reads the version at the moment of the call, so a test must call it before the change it
    // wants noticed. The file must exist, as the optional is dereferenced unchecked.
    std::string version() const { return IosFiles::pathInfo((folder_ / "sub/f.txt").string())->version(); }

    ScratchDir scratch_;
    fs::path folder_;
};

TEST_F(IosSourceReaderTest, UnchangedFileReadsToTheEndTwice) {
    for (const auto& opener : kOpeners) {
        SCOPED_TRACE(opener.name);
        auto reader = opener.open(folder_, "sub/f.txt", version());
        EXPECT_EQ(drain(*reader), "picked bytes");
        std::vector<std::uint8_t> buffer(4);
        // The end is repeatable: a further read gives -1 again.
        EXPECT_EQ(reader->read(buffer, 0, 4, {}), -1);
        // Offset 4 equals the buffer size and is still valid for a length of zero. The result is
        // 0, not -1, even though the end has been reached.
        EXPECT_EQ(reader->read(buffer, 4, 0, {}), 0);
        reader->close();
        // Closing twice is allowed; reading after closing is not.
        reader->close();
        expectFailure<runtime::StateError>([&] { reader->read(buffer, 0, 4, {}); }, "reader is closed");
    }
}

TEST_F(IosSourceReaderTest, ChangedFileIsRefusedAtOpen) {
    struct Row {
        const char* name;
        std::function<void()> change;
    };
    const Row rows[] = {
        {"same bytes, new modification time", [&] { touch(folder_ / "sub/f.txt", 1'000); }},
        {"replaced by another file",
         [&] {
             writeFile(folder_ / "sub/g.txt", "picked bytes");
             fs::rename(folder_ / "sub/g.txt", folder_ / "sub/f.txt");
         }},
    };
    for (const auto& opener : kOpeners) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(opener.name) + ": " + row.name);
            // Taken afresh for each row, because the earlier rows have already changed the file.
            // Both changes keep the bytes the same, so comparing content would not notice them.
            const auto picked = version();
            row.change();
            expectAccess([&] { opener.open(folder_, "sub/f.txt", picked); }, ContentAccessFailure::SOURCE_CHANGED,
                         "source changed after selection");
        }
        SCOPED_TRACE("no version");
        // A missing version counts as a mismatch and does not switch the check off.
        expectAccess([&] { opener.open(folder_, "sub/f.txt", std::nullopt); }, ContentAccessFailure::SOURCE_CHANGED,
                     "source changed after selection");
    }
}

TEST_F(IosSourceReaderTest, ChangeDuringReadFailsAtTheEnd) {
    struct Row {
        const char* name;
        std::function<void()> change;
        // Whether the full original content must arrive before the failure. The row that grows the
        // file leaves the delivered count open.
        bool allBytes;
    };
    const Row rows[] = {
        {"grows", [&] { std::ofstream(folder_ / "sub/f.txt", std::ios::app) << "more"; }, false},
        {"moved to another name", [&] { fs::rename(folder_ / "sub/f.txt", folder_ / "sub/moved.txt"); }, true},
    };
    for (const auto& opener : kOpeners) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(opener.name) + ": " + row.name);
            // An earlier row may have moved the file away, so it is put back before its version is
            // taken.
            writeFile(folder_ / "sub/f.txt", "picked bytes");
            auto reader = opener.open(folder_, "sub/f.txt", version());
            // The change comes after a successful opening, so only the reader's own check can find
            // it.
            row.change();
            std::size_t delivered = 0;
            expectAccess([&] { drain(*reader, &delivered); }, ContentAccessFailure::SOURCE_CHANGED,
                         "source changed during read");
            if (row.allBytes) {
                // The open descriptor still reaches the moved file, so all twelve bytes arrive
                // before the end check fails.
                EXPECT_EQ(delivered, std::string("picked bytes").size());
            }
            reader->close();
        }
    }
}

TEST_F(IosSourceReaderTest, OnlyRegularFilesOpen) {
    ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
    for (const char* name : {"sub", "fifo"}) {
        SCOPED_TRACE(name);
        // The version passed in is the current one, so the refusal is due to the file kind and not
        // to a change.
        const auto at = IosFiles::pathInfo((folder_ / name).string())->version();
        expectAccess([&] { IosFiles::openSelectedFile((folder_ / name).string(), at); },
                     ContentAccessFailure::UNAVAILABLE, "regular file required");
        IosFiles files(folder_.string());
        files.prepare(false);
        // The same refusal takes another form here: openSelectedFile() reports an access failure,
        // openReader() a file failure with EINVAL.
        expectFileFailure([&] { files.openReader(name, at); }, EINVAL, "regular file required");
    }
    fs::create_symlink(folder_ / "sub/f.txt", folder_ / "link");
    // The version given is that of the link's target, yet the link itself is refused and not
    // followed.
    expectFileFailure([&] { IosFiles::openSelectedFile((folder_ / "link").string(), version()); }, ELOOP,
                      "source open");
    expectFileFailure([&] { IosFiles::openSelectedFile((folder_ / "gone").string(), version()); }, ENOENT,
                      "source open");
}

TEST_F(IosSourceReaderTest, ReadsAtMostOneMebibyteWithinTheBuffer) {
    writeFile(folder_ / "big", std::string(2 * 1'048'576, 'b'));
    auto reader = IosFiles::openSelectedFile((folder_ / "big").string(),
                                             IosFiles::pathInfo((folder_ / "big").string())->version());
    std::vector<std::uint8_t> buffer(kBuffer);
    EXPECT_EQ(reader->read(buffer, 0, kBuffer, {}), 1'048'576);
    EXPECT_EQ(reader->read(buffer, 5, 0, {}), 0);
    // Offset 1 plus the full buffer length ends one byte past the buffer.
    expectFailure<runtime::ArgumentError>([&] { reader->read(buffer, 1, kBuffer, {}); }, "invalid read range");
    expectFailure<runtime::ArgumentError>([&] { reader->read(buffer, -1, 1, {}); }, "invalid read range");
    expectFailure<runtime::ArgumentError>([&] { reader->read(buffer, 0, -1, {}); }, "invalid read range");
    std::stop_source stop;
    stop.request_stop();
    // Half of the two-mebibyte file is still unread, so the exception comes from the stop request
    // and not from the end.
    EXPECT_THROW(reader->read(buffer, 0, 1, stop.get_token()), runtime::CancelledError);
    reader->close();
}

} // namespace
} // namespace tandrel::transfer
