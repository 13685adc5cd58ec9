/*
 * Runs IosFileContentAccess on real files in a scratch directory, with only scoped access,
 * bookmarks and media types coming from a fake platform. A test picks URLs, gets back a manifest
 * with one content reference per sendable file, then changes the files or the fake and passes a
 * reference to retain, open or openSelected. The fake counts each start and stop of access, and
 * most tests end by checking that the two agree, on failing paths as well as successful ones.
 * Readers must therefore be closed before that check, since an open one may still hold its access.
 */
#include "core/transfer/FileTestSupport.h"

#include "crypto/Base64.h"
#include "runtime/CancelledError.h"
#include "runtime/Failure.h"
#include "transfer/files/IosFileContentAccess.h"
#include "transfer/files/IosFiles.h"
#include "transfer/model/ContentAccessException.h"
#include "transfer/model/NoAvailableContent.h"
#include "transfer/stream/RequestTooLarge.h"
#include "wire/LogicalFraming.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::transfer {
namespace {

using test::expectAccess;
using test::expectFailure;
using test::ScratchDir;
using test::writeFile;
namespace fs = std::filesystem;

// A platform whose scoped access must be stopped and whose bookmarks are paths behind a marker,
// so a test can make them fail to resolve or resolve as stale.
class FakeFileAccess final : public FileAccessPlatform {
public:
    // Granting every request means each call owes exactly one stopAccessing, which is what lets
    // the tests compare the two counters directly.
    bool startAccessing(const PickedUrl&) override {
        ++started;
        return true;
    }
    void stopAccessing(const PickedUrl&) override { ++stopped; }
    // The bookmark is the path with "bm:" in front, so a test can build the expected token by
    // hand. A URL without a path cannot have one, whatever the flag says.
    std::optional<std::vector<std::uint8_t>> bookmark(const PickedUrl& url) override {
        if (!url.path() || refuseBookmarks) {
            return std::nullopt;
        }
        const auto text = "bm:" + *url.path();
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }
    // Undoes bookmark(): "bm:/tmp/x" resolves to the file URL of "/tmp/x". Bytes without the
    // marker do not resolve, and staleness is reported beside a URL that is still usable, leaving
    // the refusal to the code under test.
    std::optional<Resolved> resolve(std::span<const std::uint8_t> bookmark) override {
        const std::string text(bookmark.begin(), bookmark.end());
        if (!text.starts_with("bm:") || unresolvable) {
            return std::nullopt;
        }
        return Resolved{PickedUrl::file(text.substr(3)), stale};
    }
    std::optional<std::string> mediaType(const PickedUrl& url) override {
        // Recorded before the lookup, so files of unknown type are counted too; the measured walk
        // test relies on this, as it registers no types.
        typed.push_back(url.lastPathComponent().value_or(""));
        const auto found = types.find(url.lastPathComponent().value_or(""));
        return found == types.end() ? std::nullopt : std::optional(found->second);
    }

    std::atomic<int> started{0};
    std::atomic<int> stopped{0};
    bool refuseBookmarks = false;
    bool unresolvable = false;
    bool stale = false;
    // Keyed by the last path component alone, so files of the same name in different folders share
    // a type.
    std::map<std::string, std::string> types;
    // The name of each file typed, which the walk does once it has opened the file.
    std::vector<std::string> typed;
};

// Reads to the end in pieces of at most 16 bytes. A negative count is the end, while zero just
// reads again; the limit of 1,000 reads turns a reader that never ends into a failure instead of a
// hang.
std::string readAll(AssetReader& reader) {
    std::vector<std::uint8_t> buffer(16);
    std::string out;
    for (int i = 0; i < 1000; ++i) {
        const auto n = reader.read(buffer, 0, 16, {});
        if (n < 0) {
            return out;
        }
        out.append(buffer.begin(), buffer.begin() + n);
    }
    ADD_FAILURE() << "no end";
    return out;
}

class IosFileContentAccessTest : public ::testing::Test {
protected:
    // Every test starts with one loose file and one folder that holds its file a level down, so
    // both a direct pick and a path below a bookmark are at hand.
    IosFileContentAccessTest() : platform_(std::make_shared<FakeFileAccess>()), access_(platform_) {
        fs::create_directories(scratch_ / "picked/a");
        writeFile(scratch_ / "picked/a/b.txt", "inside");
        writeFile(scratch_ / "single.jpg", "jpeg bytes");
    }

    PickedUrl url(std::string_view name) const { return PickedUrl::file((scratch_ / name).string()); }

    SelectedContent pick(const std::vector<PickedUrl>& urls, TransferContentKind kind = TransferContentKind::FILE) {
        return access_.prepare(urls, "t1", kind);
    }

    // The reference points into `content`, so it must not outlive it: a caller that passes a
    // temporary has to copy the result in the same statement. An unknown path throws, which fails
    // the test at once.
    const ContentReference& sourceAt(const SelectedContent& content, std::string_view path) {
        for (const auto& entry : content.manifest().entries()) {
            if (entry.relativePath() == path) {
                return content.sources().at(entry.id());
            }
        }
        throw std::runtime_error("no such entry");
    }

    ScratchDir scratch_;
    // Declared before access_, whose initializer takes it; the test keeps its own pointer to
    // change the fake's answers after construction.
    std::shared_ptr<FakeFileAccess> platform_;
    IosFileContentAccess access_;
};

TEST_F(IosFileContentAccessTest, TokensNameTheBookmarkAndThePathBelowIt) {
    const auto content = pick({url("single.jpg"), url("picked")});
    const auto& single = sourceAt(content, "single.jpg");
    // A file picked by itself has nothing after the "#", as the bookmark alone names it.
    EXPECT_EQ(single.token(),
              "ios-file:" + crypto::Base64::encode(test::bytes("bm:" + url("single.jpg").path().value())) + "#");
    EXPECT_EQ(single.version(), IosFiles::pathInfo(*url("single.jpg").path())->version());
    const auto& inside = sourceAt(content, "picked/a/b.txt");
    // The part after "#" is relative to the picked folder: "a/b.txt", although the manifest calls
    // the same file "picked/a/b.txt".
    EXPECT_TRUE(inside.token().ends_with("#" + crypto::Base64::encode(test::bytes("a/b.txt"))));

    for (const auto* reference : {&single, &inside}) {
        EXPECT_EQ(access_.retain(*reference, {}), *reference);
        auto reader = access_.open(*reference, {});
        EXPECT_EQ(readAll(*reader), reference == &single ? "jpeg bytes" : "inside");
        reader->close();
    }
    // The fake has no type registered here, so "image/jpeg" shows that a type is still found when
    // the platform gives none.
    EXPECT_EQ(content.manifest().entries().front().mediaType(), "image/jpeg");
    EXPECT_EQ(platform_->started.load(), platform_->stopped.load());
}

TEST_F(IosFileContentAccessTest, WalksFoldersInPlainStringOrder) {
    fs::create_directories(scratch_ / "tree/e");
    // Created out of order, and chosen so that plain byte order shows: "." sorts before "A", "A"
    // before "b", and the folder "e" takes its place among the files instead of going first or
    // last.
    for (const char* name : {"b", ".hidden", "A"}) {
        writeFile(scratch_ / "tree" / name, name);
    }
    platform_->types["A"] = "application/x-a";
    const auto content = pick({url("tree")}, TransferContentKind::PHOTO);
    std::vector<std::string> paths;
    std::vector<TransferContentKind> kinds;
    for (const auto& entry : content.manifest().entries()) {
        paths.push_back(entry.relativePath());
        kinds.push_back(entry.kind());
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"tree", "tree/.hidden", "tree/A", "tree/b", "tree/e"}));
    using K = TransferContentKind;
    // The requested kind lands on files only; folders stay FOLDER whatever was asked.
    EXPECT_EQ(kinds, (std::vector<K>{K::FOLDER, K::PHOTO, K::PHOTO, K::PHOTO, K::FOLDER}));
    EXPECT_EQ(content.manifest().entries()[2].mediaType(), "application/x-a");
    EXPECT_EQ(content.manifest().entries()[4].size(), 0);

    // The reverse case: asking for FOLDER does not make a folder of a picked file, which goes out
    // as FILE.
    const auto asFolder = pick({url("single.jpg")}, TransferContentKind::FOLDER);
    EXPECT_EQ(asFolder.manifest().entries().front().kind(), TransferContentKind::FILE);
}

// A measured walk ends at the entry that takes its request over one message: the files after it
// are never opened, the pick fails as a whole with the measure's refusal, and access is let go.
TEST_F(IosFileContentAccessTest, AMeasuredWalkStopsAtTheEntryThatTakesItsRequestOverOneMessage) {
    // Fourteen folders of 250-byte names: each file's entry takes nearly 4 KB of the request.
    fs::path deepest = scratch_ / "uzun";
    for (char level = 'a'; level < 'a' + 14; ++level) {
        // 250 bytes keeps each name under the usual 255-byte limit for one component, so the
        // length has to come from depth: fourteen levels and a file name add up to about 3,770
        // bytes of path.
        deepest /= std::string(250, level);
    }
    fs::create_directories(deepest);
    constexpr int kFiles = 2'600;
    for (int i = 0; i < kFiles; ++i) {
        // All numbers from 10,000 to 12,599 have five digits, so the walk's string order is also
        // the order of creation.
        const std::string number = std::to_string(10'000 + i);
        writeFile(deepest / (number + std::string(250 - number.size(), 'z')), "");
    }
    const auto whole = pick({url("uzun")}, TransferContentKind::FOLDER);
    const auto& entries = whole.manifest().entries();
    // The fifteen are "uzun" itself and its fourteen nested folders; each comes before what it
    // holds, so all of them precede the first file.
    ASSERT_EQ(entries.size(), 15U + kFiles);
    ASSERT_GT(requestSize(whole.manifest()), wire::LogicalFraming::kMaxMessage);
    // Finds the expected stopping point by feeding the finished manifest to a measure of its own;
    // `over` ends as the index of the entry that was refused.
    OneMessageMeasure counted("t1");
    std::size_t over = 0;
    for (; over < entries.size(); ++over) {
        try {
            counted.add(entries[over]);
        } catch (const RequestTooLarge&) {
            break;
        }
    }
    // At least one entry must follow the refused one, or a walk that stops there would look the
    // same as one that ran to the end.
    ASSERT_LT(over, entries.size() - 1);

    // The unmeasured pick above typed every file, so its names have to go before the counting
    // starts.
    platform_->typed.clear();
    // A fresh measure, because the first has already taken in entries up to its limit.
    OneMessageMeasure measure("t1");
    EXPECT_THROW(access_.prepare({url("uzun")}, "t1", TransferContentKind::FOLDER, {}, &measure), RequestTooLarge);
    // Entries 0 to `over` were reached, and the fifteen folders among them are not typed. Were
    // `over` 2,014, that would be 2,015 entries and 2,000 files typed.
    ASSERT_EQ(platform_->typed.size(), over + 1 - 15);
    EXPECT_EQ(platform_->typed.back(),
              entries[over].relativePath().substr(entries[over].relativePath().rfind('/') + 1));
    EXPECT_EQ(platform_->started.load(), platform_->stopped.load());
}

TEST_F(IosFileContentAccessTest, ItemsThatCannotBeSentAreReportedOneByOne) {
    fs::create_symlink(scratch_ / "single.jpg", scratch_ / "picked/link");
    // Opening a FIFO for reading normally blocks until a writer comes, so a walk that simply
    // opened it would hang here.
    ASSERT_EQ(::mkfifo((scratch_ / "picked/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((scratch_ / "fifo").c_str(), 0600), 0);
    fs::create_symlink(scratch_ / "single.jpg", scratch_ / "picked-link");

    const auto content = pick({url("picked"), url("fifo"), url("picked-link"), url("missing"),
                               PickedUrl("https", std::string("/x")), PickedUrl("file", std::nullopt)});
    std::vector<std::pair<std::string, ContentAccessFailure>> unavailable;
    for (const auto& item : content.unavailable()) {
        unavailable.emplace_back(item.name(), item.reason());
    }
    using F = ContentAccessFailure;
    // Items follow the pick order, with a folder's own failures at its place in string order. The
    // first "fifo" is thus the one inside "picked" and the second the one picked directly, which
    // has a different reason. "Dosya" stands in for a URL that offers no name.
    EXPECT_EQ(unavailable, (std::vector<std::pair<std::string, F>>{{"fifo", F::UNAVAILABLE},
                                                                   {"link", F::SOURCE_CHANGED},
                                                                   {"fifo", F::IO_ERROR},
                                                                   {"picked-link", F::SOURCE_CHANGED},
                                                                   {"missing", F::IO_ERROR},
                                                                   {"x", F::IO_ERROR},
                                                                   {"Dosya", F::IO_ERROR}}));
    // The siblings are still there.
    EXPECT_EQ(content.manifest().entries().size(), 3u);
    // One start for each of the six picked URLs, including those that fail; the children of
    // "picked" are reached under their folder's access.
    EXPECT_EQ(platform_->started.load(), 6);
    EXPECT_EQ(platform_->stopped.load(), 6);

    try {
        // Partial failure yields content, but with no item left the pick throws, and the exception
        // carries the reason for each.
        pick({url("fifo"), url("missing")});
        ADD_FAILURE() << "nothing thrown";
    } catch (const NoAvailableContent& failure) {
        EXPECT_EQ(failure.unavailable().size(), 2u);
    }
    // An empty pick is a caller's mistake, not unavailable content, so it has a different
    // exception type.
    expectFailure<runtime::ArgumentError>([&] { pick({}); }, "empty transfer manifest");
    platform_->refuseBookmarks = true;
    try {
        pick({url("single.jpg"), url("picked")});
        ADD_FAILURE() << "nothing thrown";
    } catch (const NoAvailableContent& failure) {
        // A folder that gets no bookmark counts as one failure under its own name, not one for
        // each file in it.
        ASSERT_EQ(failure.unavailable().size(), 2u);
        EXPECT_EQ(failure.unavailable()[1].reason(), F::ACCESS_REVOKED);
    }
}

TEST_F(IosFileContentAccessTest, TextKindsAreRefusedBeforeAnyItemIsTouched) {
    for (const auto kind : {TransferContentKind::TEXT, TransferContentKind::LINK}) {
        expectFailure<runtime::ArgumentError>([&] { pick({url("single.jpg")}, kind); },
                                              "unsupported file content kind");
    }
    // Checked before the cancelled pick below, so it speaks for the refused kinds alone.
    EXPECT_EQ(platform_->started.load(), 0);
    std::stop_source stop;
    // The stop is requested before the call, so the pick has to notice it without any other thread
    // being involved.
    stop.request_stop();
    EXPECT_THROW(access_.prepare({url("single.jpg")}, "t1", TransferContentKind::FILE, stop.get_token()),
                 runtime::CancelledError);
}

TEST_F(IosFileContentAccessTest, MalformedTokensAreRevokedAccess) {
    const auto bookmark = crypto::Base64::encode(test::bytes("bm:" + url("single.jpg").path().value()));
    struct Row {
        const char* name;
        std::string token;
        ContentAccessFailure reason;
        const char* message;
    };
    // The rows go from the outside in: a foreign prefix, then a token that cannot be taken apart,
    // then a bookmark that does not resolve, and last one that resolves to a regular file, below
    // which no child can exist. The reason and message tell which stage refused.
    const Row rows[] = {
        {"another reader's token", "inline:aGk=", ContentAccessFailure::UNAVAILABLE, "invalid iOS file reference"},
        {"no separator", "ios-file:" + bookmark, ContentAccessFailure::ACCESS_REVOKED,
         "source bookmark is unavailable"},
        {"two separators", "ios-file:" + bookmark + "##", ContentAccessFailure::ACCESS_REVOKED,
         "source bookmark is unavailable"},
        {"empty bookmark", "ios-file:#", ContentAccessFailure::ACCESS_REVOKED, "source bookmark is unavailable"},
        {"bad base64", "ios-file:@@@#", ContentAccessFailure::ACCESS_REVOKED, "source bookmark is unavailable"},
        {"path not utf-8", "ios-file:" + bookmark + "#/w==", ContentAccessFailure::ACCESS_REVOKED,
         "source bookmark is unavailable"},
        {"unresolvable bookmark", "ios-file:" + crypto::Base64::encode(test::bytes("other")) + "#",
         ContentAccessFailure::ACCESS_REVOKED, "source bookmark must be selected again"},
        {"file bookmark with a child path", "ios-file:" + bookmark + "#" + crypto::Base64::encode(test::bytes("x")),
         ContentAccessFailure::IO_ERROR, "source is no longer accessible"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expectAccess([&] { access_.open(ContentReference(row.token, "v"), {}); }, row.reason, row.message);
    }
    // The token itself is well formed and its bookmark resolves, so staleness alone causes the
    // refusal, with the same message as a bookmark that does not resolve.
    platform_->stale = true;
    expectAccess([&] { access_.retain(ContentReference("ios-file:" + bookmark + "#", "v"), {}); },
                 ContentAccessFailure::ACCESS_REVOKED, "source bookmark must be selected again");
    EXPECT_EQ(platform_->started.load(), platform_->stopped.load());
}

TEST_F(IosFileContentAccessTest, OpensOnlyWhatIsUnchanged) {
    const auto content = pick({url("single.jpg"), url("picked")});
    const auto single = sourceAt(content, "single.jpg");
    const auto inside = sourceAt(content, "picked/a/b.txt");

    // Replaced while it is read: the last read fails.
    auto reader = access_.open(inside, {});
    // The replacement has the same bytes and length, so neither content nor size can give the
    // change away. The rename swaps the file in under a reader that is already open.
    writeFile(scratch_ / "picked/a/new", "inside");
    fs::rename(scratch_ / "picked/a/new", scratch_ / "picked/a/b.txt");
    expectAccess([&] { readAll(*reader); }, ContentAccessFailure::SOURCE_CHANGED, "source changed during read");
    reader->close();
    // A second close must do nothing: stopping access again would upset the count checked below.
    reader->close();
    std::vector<std::uint8_t> buffer(4);
    expectAccess([&] { reader->read(buffer, 0, 4, {}); }, ContentAccessFailure::IO_ERROR, "source read failed");
    EXPECT_EQ(platform_->started.load(), platform_->stopped.load());

    expectAccess([&] { access_.open(inside, {}); }, ContentAccessFailure::SOURCE_CHANGED,
                 "source changed after selection");
    // A missing file is reported differently by how it was reached: this one lies below a folder's
    // bookmark, while the one removed next was picked directly and gives "source disappeared".
    fs::remove(scratch_ / "picked/a/b.txt");
    expectAccess([&] { access_.open(inside, {}); }, ContentAccessFailure::UNAVAILABLE,
                 "source is no longer accessible");
    fs::remove(scratch_ / "single.jpg");
    expectAccess([&] { access_.open(single, {}); }, ContentAccessFailure::UNAVAILABLE, "source disappeared");
    EXPECT_EQ(platform_->started.load(), platform_->stopped.load());
}

// Opening a file as it was selected walks to it once, where a retain and then an open walked twice,
// and fails exactly as the retain would have.
TEST_F(IosFileContentAccessTest, OpeningAsSelectedChecksOnceAndFailsAsRetainDoes) {
    struct Case {
        const char* name;
        std::function<void()> change;
        std::optional<ContentAccessFailure> reason;
    };
    const Case cases[] = {
        {"unchanged", [] {}, std::nullopt},
        {"changed",
         [&] {
             writeFile(scratch_ / "picked/a/new", "inside");
             fs::rename(scratch_ / "picked/a/new", scratch_ / "picked/a/b.txt");
         },
         ContentAccessFailure::SOURCE_CHANGED},
        {"removed", [&] { fs::remove(scratch_ / "picked/a/b.txt"); }, ContentAccessFailure::UNAVAILABLE},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Puts the file back after the previous row changed or removed it; the pick that follows
        // then records the version of this new file.
        writeFile(scratch_ / "picked/a/b.txt", "inside");
        const auto inside = sourceAt(pick({url("picked")}), "picked/a/b.txt");
        row.change();
        // Taken after the pick, which starts access too, so only the opening below is counted.
        const int before = platform_->started.load();
        if (!row.reason) {
            auto reader = access_.openSelected(inside, {});
            EXPECT_EQ(readAll(*reader), "inside");
            reader->close();
        } else {
            std::string message;
            try {
                // The retain supplies the expected message, so the test holds the two calls to the
                // same wording without spelling it out.
                access_.retain(inside, {});
                ADD_FAILURE() << "retain passed";
            } catch (const ContentAccessException& failure) {
                message = failure.what();
            }
            expectAccess([&] { access_.openSelected(inside, {}); }, *row.reason, message);
        }
        // A failing row makes two calls, the retain and the openSelected, with one start each. The
        // unchanged row makes only the openSelected, so a hidden second walk would show up as 2.
        EXPECT_EQ(platform_->started.load() - before, row.reason ? 2 : 1);
        EXPECT_EQ(platform_->started.load(), platform_->stopped.load());
    }
}

} // namespace
} // namespace tandrel::transfer
