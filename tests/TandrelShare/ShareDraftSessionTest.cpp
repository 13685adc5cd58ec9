/*
 * Drives draft sessions on a real temporary directory tree and checks what they leave on disk. A
 * store begins a session, the session collects files and texts in a pending directory, and then
 * commit makes the draft appear under its id or abort removes the work. Refused input,
 * cancellation and use after the end surface as ShareDraftError with a kind, while file system
 * failures surface as std::system_error, so the tests catch the two differently. The last two
 * tests call files::copyTree directly, with a callback where a session would have its cancel
 * check.
 */
#include "ShareTestSupport.h"

#include "TandrelShare/ShareBuildSettings.h"
#include "TandrelShare/ShareDraftSession.h"
#include "TandrelShare/ShareDraftStore.h"
#include "TandrelShare/ShareFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <system_error>

namespace tandrel::share {
namespace {

using namespace testing;
using Kind = ShareDraftError::Kind;

// Accepts only the lower-case form of a random UUID: the fixed 4 is the version digit and [89ab]
// the variant digit. Upper-case hex fails, which matters because the clean-up test expects such a
// directory name to be left alone.
bool isLowerUuid(const std::string& text) {
    static const QRegularExpression shape(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    return shape.match(QString::fromStdString(text)).hasMatch();
}

// The path passes through QString as UTF-8, so a name with other bytes would not survive; the test
// for such names hands std::string paths to copyTree instead.
QUrl fileUrl(const fs::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

class ShareDraftSessionTest : public ::testing::Test {
protected:
    // The temporary home creates only the data directory, so this container does not exist until a
    // store makes it.
    fs::path container() const { return home_.data() / "group.app.tandrel"; }
    fs::path drafts() const { return container() / "ShareDrafts"; }
    fs::path source(const std::string& name) const { return home_.source() / name; }

    // The store is a temporary that is gone when this returns, so every test using this helper
    // also relies on a session outliving its store.
    std::shared_ptr<ShareDraftSession> begin() {
        return ShareDraftStore(QString::fromStdString(container().string())).begin();
    }

    // The entry directories of a draft directory in the order they were written to "draft.json".
    static std::vector<std::string> entryIds(const fs::path& draft) { return names(draft / "items"); }

    // GoogleTest builds a new fixture for each test, so drafts never carry over between tests. The
    // tree is removed after the test body, when its local sessions have already ended.
    TemporaryHome home_;
};

TEST_F(ShareDraftSessionTest, StoreCreatesTheDraftsRootPrivateAndRefusesAnythingButADirectory) {
    auto session = begin();
    EXPECT_EQ(mode(container()), 0700u);
    EXPECT_EQ(mode(drafts()), 0700u);
    EXPECT_NO_THROW(begin()) << "an existing root is accepted";

    struct Row {
        const char* name;
        std::function<void(const fs::path& root)> make;
    };
    const Row rows[] = {
        {"symbolic link to a directory",
         [&](const fs::path& root) {
             // The target lies outside the container, so anything written through the link would
             // show up in a directory that is otherwise empty.
             fs::create_directories(home_.root() / "elsewhere");
             fs::create_directory_symlink(home_.root() / "elsewhere", root);
         }},
        {"regular file", [](const fs::path& root) { writeFile(root, "x"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row's name doubles as its container directory, which keeps the obstacle of one row
        // out of the next.
        const fs::path other = home_.data() / row.name;
        fs::create_directories(other);
        row.make(other / "ShareDrafts");
        // Constructing the store is enough to fail; no session is begun.
        expectShareError(Kind::UNSUPPORTED_SOURCE,
                         [&] { ShareDraftStore store(QString::fromStdString(other.string())); });
    }
    EXPECT_TRUE(fs::is_empty(home_.root() / "elsewhere")) << "nothing is written through the link";
}

TEST_F(ShareDraftSessionTest, SessionWorksInAHiddenPendingDirectory) {
    auto first = begin();
    auto second = begin();
    EXPECT_TRUE(isLowerUuid(first->id().toStdString()));
    EXPECT_NE(first->id(), second->id());
    // For an id of 0123abcd-... the directory is .0123abcd-....pending, next to the place where
    // the published draft will stand.
    const fs::path pending = drafts() / ("." + first->id().toStdString() + ".pending");
    EXPECT_EQ(first->pending(), pending.string());
    EXPECT_TRUE(fs::is_directory(pending));
    EXPECT_EQ(mode(pending), 0700u);
    EXPECT_FALSE(fs::exists(pending / "items")) << "items appears with the first item";
}

TEST_F(ShareDraftSessionTest, CommitPublishesTheDraftWithExactLayoutAndDocument) {
    // 3,145,745 bytes: three full chunks of 1 MiB and a rest of 17, so a copy that loses the
    // partial last chunk fails the comparison below.
    writeFile(source("Rapor.pdf"), std::string(3 * 1'048'576 + 17, 'r'));
    writeFile(source("empty.bin"), "");
    writeFile(source("Klasör/.gizli"), "hidden");
    writeFile(source("Klasör/alt/derin.txt"), "deep");
    fs::create_directories(source("Klasör/boş"));
    writeFile(source("photo.raw"), "pixels");

    auto session = begin();
    session->appendFile(fileUrl(source("Rapor.pdf")));
    session->appendFile(fileUrl(source("empty.bin")), SharedContentKind::FILE);
    // The kind given here is deliberately at odds with the source: a directory is stored as a
    // folder whatever the caller says. The next call's suggested name has a slash, which becomes
    // an underscore, giving Tatil_1.jpg.
    session->appendFile(fileUrl(source("Klasör")), SharedContentKind::PHOTO);
    session->appendFile(fileUrl(source("photo.raw")), SharedContentKind::PHOTO, QStringLiteral("Tatil/1.jpg"));
    session->appendText(QStringLiteral("Merhaba\n dünya "));
    session->appendText(QStringLiteral("https://example.com/ç?q=1"), true);
    const QString id = session->commit();

    EXPECT_EQ(id, session->id());
    // names() lists dot names as well, so a single element also proves that no pending directory
    // is left.
    EXPECT_EQ(names(drafts()), std::vector<std::string>{id.toStdString()}) << "the work directory is gone";
    const fs::path draft = drafts() / id.toStdString();

    // Entry directories are random ids; match them to the document through their items.
    std::map<std::string, std::string> idOfItem;
    // Looking entries up by item name works because the six stored names differ. Two items with
    // the same name would collapse into one key and fail the size check after the loop.
    for (const std::string& entry : entryIds(draft)) {
        EXPECT_TRUE(isLowerUuid(entry));
        EXPECT_EQ(mode(draft / "items" / entry), 0700u);
        const std::vector<std::string> inside = names(draft / "items" / entry);
        ASSERT_EQ(inside.size(), 1u);
        idOfItem[inside[0]] = entry;
    }
    ASSERT_EQ(idOfItem.size(), 6u);
    // The stored path is relative to the draft directory, so it holds both in the pending
    // directory and under the published name. Using at() makes a missing item throw instead of
    // adding an empty id to the map.
    const auto entry = [&](const std::string& name, const std::string& kind) {
        const std::string& entryId = idOfItem.at(name);
        return R"({"id":")" + entryId + R"(","kind":")" + kind + R"(","name":")" + name + R"(","path":"items/)" +
               entryId + "/" + name + R"("})";
    };
    // The document is compared byte for byte: no white space, keys in alphabetical order, entries
    // in the order they were appended. A new field or another order is a format change and has to
    // be made here too.
    const std::string expected = R"({"entries":[)" + entry("Rapor.pdf", "file") + "," + entry("empty.bin", "file") +
                                 "," + entry("Klasör", "folder") + "," + entry("Tatil_1.jpg", "photo") + "," +
                                 entry("Metin.txt", "text") + "," + entry("Bağlantı.txt", "link") + R"(],"id":")" +
                                 id.toStdString() + R"(","owner":")" + shareOwner().toStdString() + R"(","version":1})";
    EXPECT_EQ(readFile(draft / "draft.json"), expected);

    const fs::path items = draft / "items";
    EXPECT_EQ(readFile(items / idOfItem["Rapor.pdf"] / "Rapor.pdf"), readFile(source("Rapor.pdf")));
    EXPECT_EQ(fs::file_size(items / idOfItem["empty.bin"] / "empty.bin"), 0u);
    const fs::path folder = items / idOfItem["Klasör"] / "Klasör";
    EXPECT_EQ(readFile(folder / ".gizli"), "hidden");
    EXPECT_EQ(readFile(folder / "alt" / "derin.txt"), "deep");
    EXPECT_TRUE(fs::is_directory(folder / "boş") && fs::is_empty(folder / "boş"));
    EXPECT_EQ(readFile(items / idOfItem["Metin.txt"] / "Metin.txt"), "Merhaba\n dünya ");
    EXPECT_EQ(readFile(items / idOfItem["Bağlantı.txt"] / "Bağlantı.txt"), "https://example.com/ç?q=1");
    // The walk includes the children of the copied folder, so their modes must also be set to
    // owner-only and not taken over from the source.
    for (const auto& found : fs::recursive_directory_iterator(items)) {
        SCOPED_TRACE(found.path().string());
        EXPECT_EQ(mode(found.path()), found.is_directory() ? 0700u : 0600u);
    }
    EXPECT_EQ(readFile(source("Klasör/alt/derin.txt")), "deep") << "the user's files stay";

    // A commit ends the session for good: further work is refused, while abort stays callable any
    // number of times and does nothing.
    expectShareError(Kind::FINISHED, [&] { session->commit(); });
    expectShareError(Kind::FINISHED, [&] { session->appendText(QStringLiteral("late")); });
    session->abort();
    session->abort();
    EXPECT_EQ(readFile(draft / "draft.json"), expected) << "abort leaves a committed draft alone";
}

TEST_F(ShareDraftSessionTest, RefusedSourcesAddNoEntry) {
    writeFile(source("file.txt"), "text");
    writeFile(source("tree/inner/ok.txt"), "ok");
    // The name sorts after ok.txt in the same directory. The check at the end needs ok.txt to be
    // copied before the link makes the folder fail.
    fs::create_symlink(source("file.txt"), source("tree/inner/zz-link"));
    fs::create_symlink(source("file.txt"), source("link.txt"));
    fs::create_directory_symlink(source("tree"), source("linked-tree"));
    // A plain open of a pipe for reading waits for a writer, and none ever comes here, so a copy
    // that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(source("pipe").c_str(), 0600), 0);

    struct Row {
        const char* name;
        QUrl url;
        SharedContentKind kind;
        Kind expected;
    };
    // The row with a trailing slash is a case of its own: the system resolves "linked-tree/" to
    // the directory behind the link, so a look at that exact path would not see a link at all.
    const Row rows[] = {
        {"symbolic link to a file", fileUrl(source("link.txt")), SharedContentKind::FILE, Kind::UNSUPPORTED_SOURCE},
        {"symbolic link to a folder", fileUrl(source("linked-tree")), SharedContentKind::FOLDER,
         Kind::UNSUPPORTED_SOURCE},
        {"symbolic link to a folder given with a slash",
         QUrl::fromLocalFile(QString::fromStdString(source("linked-tree").string() + "/")), SharedContentKind::FOLDER,
         Kind::UNSUPPORTED_SOURCE},
        {"symbolic link inside a folder", fileUrl(source("tree")), SharedContentKind::FOLDER, Kind::UNSUPPORTED_SOURCE},
        {"named pipe", fileUrl(source("pipe")), SharedContentKind::FILE, Kind::UNSUPPORTED_SOURCE},
        {"file as text", fileUrl(source("file.txt")), SharedContentKind::TEXT, Kind::UNSUPPORTED_SOURCE},
        {"file as link", fileUrl(source("file.txt")), SharedContentKind::LINK, Kind::UNSUPPORTED_SOURCE},
        {"web address", QUrl(QStringLiteral("https://example.com/file.txt")), SharedContentKind::FILE,
         Kind::UNSUPPORTED_SOURCE},
    };
    // All rows share one session, so a refusal must leave it open for the next append.
    auto session = begin();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectShareError(row.expected, [&] { session->appendFile(row.url, row.kind); });
    }
    // expectShareError handles only ShareDraftError, so this failure is caught by hand. The code
    // is compared with a portable errc condition, not with a raw errno number.
    try {
        session->appendFile(fileUrl(source("missing.txt")));
        ADD_FAILURE() << "a missing file was stored";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(std::string(error.what()).find("missing"), std::string::npos) << "no path in the message";
    }
    expectShareError(Kind::INVALID_LINK, [&] { session->appendText(QStringLiteral("example.com"), true); });
    // Every append so far has failed, so the session has no entries although its directory already
    // holds partial copies; emptiness is judged by entries, not by files.
    expectShareError(Kind::EMPTY, [&] { session->commit(); });
    EXPECT_TRUE(fs::exists(session->pending())) << "an empty commit leaves the work directory";

    // What the failed folder copy wrote stays until the abort removes it all.
    const fs::path pending = session->pending();
    bool copied = false;
    // The partial copy sits under a random entry id, so it is searched for by file name through
    // the whole tree.
    for (const auto& found : fs::recursive_directory_iterator(pending)) {
        copied = copied || found.path().filename() == "ok.txt";
    }
    EXPECT_TRUE(copied);
    session->abort();
    EXPECT_FALSE(fs::exists(pending));
    EXPECT_EQ(readFile(source("tree/inner/ok.txt")), "ok");
    // The abort must remove only the copies; the user's folder keeps its file and its link.
    EXPECT_TRUE(fs::is_symlink(source("tree/inner/zz-link")));
}

TEST_F(ShareDraftSessionTest, StoredNamesFollowTheNameRules) {
    writeFile(source("doc.txt"), "d");
    fs::create_directories(source("Albüm"));
    struct Row {
        const char* name;
        QUrl url;
        // No value means the source's own name is used. An empty string is a given name and goes
        // through the name rules, which turn it into Dosya.
        std::optional<QString> suggested;
        std::string stored;
    };
    // The suggested " ../x\y " shows the steps: trimming leaves "../x\y", then each separator
    // becomes an underscore, giving ".._x_y", which cannot leave the entry directory. A folder URL
    // ending in a slash has an empty last part, yet the folder's name must still be found.
    const Row rows[] = {
        {"own name", fileUrl(source("doc.txt")), std::nullopt, "doc.txt"},
        {"folder given with a slash", QUrl::fromLocalFile(QString::fromStdString(source("Albüm").string() + "/")),
         std::nullopt, "Albüm"},
        {"suggested name made safe", fileUrl(source("doc.txt")), QStringLiteral(" ../x\\y "), ".._x_y"},
        {"empty suggested name", fileUrl(source("doc.txt")), QString(), "Dosya"},
        {"C1 control mapped", fileUrl(source("doc.txt")), QStringLiteral("a\u0085b"), "a_b"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto session = begin();
        session->appendFile(row.url, SharedContentKind::FILE, row.suggested);
        // The item is looked up in the pending directory, since appending already stores it under
        // its final name and no commit is needed.
        const fs::path items = fs::path(session->pending()) / "items";
        const std::vector<std::string> entries = names(items);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(names(items / entries[0]), std::vector<std::string>{row.stored});
        session->abort();
    }
}

TEST_F(ShareDraftSessionTest, TheStoredKindFollowsWhatWasCopied) {
    writeFile(source("file.bin"), "f");
    fs::create_directories(source("dir"));
    struct Row {
        const char* name;
        std::string path;
        SharedContentKind given;
        std::string stored;
    };
    // What is on disk decides between file and folder. Photo and video are kept only for a file,
    // so a directory given as a video becomes a folder.
    const Row rows[] = {
        {"file given as a folder", "file.bin", SharedContentKind::FOLDER, "file"},
        {"folder given as a file", "dir", SharedContentKind::FILE, "folder"},
        {"folder given as a video", "dir", SharedContentKind::VIDEO, "folder"},
        {"file given as a photo", "file.bin", SharedContentKind::PHOTO, "photo"},
        {"file given as a video", "file.bin", SharedContentKind::VIDEO, "video"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto session = begin();
        session->appendFile(fileUrl(source(row.path)), row.given);
        const QString id = session->commit();
        // Each row commits exactly one item, so the first entry is the one to look at.
        const QJsonObject entry =
            QJsonDocument::fromJson(QByteArray::fromStdString(readFile(drafts() / id.toStdString() / "draft.json")))
                .object()[QStringLiteral("entries")]
                .toArray()[0]
                .toObject();
        EXPECT_EQ(entry[QStringLiteral("kind")].toString().toStdString(), row.stored);
    }
}

TEST_F(ShareDraftSessionTest, CancelStopsEveryLaterStepUntilTheAbort) {
    writeFile(source("a.txt"), "a");
    auto session = begin();
    session->appendFile(fileUrl(source("a.txt")));
    // Cancelling is repeatable and does not remove anything by itself; the pending directory stays
    // until the abort.
    session->cancel();
    session->cancel();
    expectShareError(Kind::CANCELLED, [&] { session->appendFile(fileUrl(source("a.txt"))); });
    expectShareError(Kind::CANCELLED, [&] { session->appendText(QStringLiteral("t")); });
    expectShareError(Kind::CANCELLED, [&] { session->commit(); });
    session->abort();
    EXPECT_FALSE(fs::exists(session->pending()));
    EXPECT_TRUE(fs::is_empty(drafts()));
    // Once aborted, the session reports FINISHED and no longer CANCELLED, so being ended takes
    // precedence over the cancel flag.
    expectShareError(Kind::FINISHED, [&] { session->commit(); });
    expectShareError(Kind::FINISHED, [&] { session->appendText(QStringLiteral("t")); });
}

TEST_F(ShareDraftSessionTest, AFailedCommitPublishesNothingAndCanBeAborted) {
    writeFile(source("a.txt"), "a");
    {
        SCOPED_TRACE("work directory gone");
        auto session = begin();
        session->appendFile(fileUrl(source("a.txt")));
        // Taking the directory away underneath the session makes the commit fail on the file
        // system; the abort afterwards has to cope with there being nothing to remove.
        fs::remove_all(session->pending());
        EXPECT_THROW(session->commit(), std::system_error);
        EXPECT_TRUE(fs::is_empty(drafts()));
        EXPECT_NO_THROW(session->abort());
    }
    {
        SCOPED_TRACE("the draft's name already taken");
        auto session = begin();
        session->appendText(QStringLiteral("t"));
        const fs::path taken = drafts() / session->id().toStdString();
        fs::create_directory(taken);
        // The file inside makes a replacement or a merge visible, as the listing must still hold
        // just this one name.
        writeFile(taken / "mine", "kept");
        EXPECT_THROW(session->commit(), std::system_error);
        EXPECT_EQ(names(taken), std::vector<std::string>{"mine"}) << "never replaces a directory";
        // The document is written into the pending directory before the publishing step, so a
        // failure there leaves a complete but unpublished draft for abort to remove.
        EXPECT_TRUE(fs::exists(fs::path(session->pending()) / "draft.json")) << "nothing is undone";
        session->abort();
        EXPECT_FALSE(fs::exists(session->pending()));
        EXPECT_EQ(readFile(taken / "mine"), "kept");
    }
}

TEST_F(ShareDraftSessionTest, OnlyWorkDirectoriesNoLiveSessionHoldsAreRemoved) {
    writeFile(source("a.txt"), "a");
    const ShareDraftStore store(QString::fromStdString(container().string()));
    auto live = store.begin();
    // The item gives the live session an items directory, whose survival is checked after the
    // clean-up.
    live->appendFile(fileUrl(source("a.txt")));
    std::string dropped;
    {
        // A session that ended without commit or abort, as a killed run's does.
        auto abandoned = store.begin();
        abandoned->appendFile(fileUrl(source("a.txt")));
        // The path is copied out before the block releases the last pointer to the session; the
        // directory itself must outlast it, or the count below would be 1.
        dropped = abandoned->pending();
    }
    // This name has the exact shape of a work directory, but no session ever held it, so the name
    // and the lack of a holder must be enough for removal.
    const std::string byHand = "." + std::string("0123abcd-0000-4000-8000-00000000beef") + ".pending";
    writeFile(drafts() / byHand / "items" / "x" / "big.bin", "left by a killed run");
    auto committed = store.begin();
    committed->appendText(QStringLiteral("t"));
    const QString published = committed->commit();
    // Names that are not a work directory's, or not a directory, are none of the clean-up's business.
    const std::vector<std::string> others = {".0123ABCD-0000-4000-8000-00000000BEEF.pending", ".notes.pending",
                                             ".0123abcd-0000-4000-8000-00000000feed.pending"};
    // One name has upper-case hex, one has no UUID, and the last is well formed but belongs to a
    // symbolic link.
    fs::create_directories(drafts() / others[0]);
    fs::create_directories(drafts() / others[1]);
    fs::create_directory_symlink(home_.source(), drafts() / others[2]);

    // The two are the dropped session's directory and the one made by hand. The live session, the
    // published draft and the three other names do not count.
    EXPECT_EQ(store.removeAbandoned(), 2);
    EXPECT_FALSE(fs::exists(dropped));
    EXPECT_FALSE(fs::exists(drafts() / byHand));
    EXPECT_TRUE(fs::exists(fs::path(live->pending()) / "items"));
    EXPECT_TRUE(fs::exists(drafts() / published.toStdString() / "draft.json"));
    for (const std::string& other : others) {
        // symlink_status looks at the link itself, so the check does not depend on the link's
        // target.
        EXPECT_TRUE(fs::symlink_status(drafts() / other).type() != fs::file_type::not_found) << other;
    }
    EXPECT_EQ(readFile(source("a.txt")), "a") << "nothing is followed through the link";

    // The live session goes on as if nothing happened, and its own end releases it.
    live->appendText(QStringLiteral("u"));
    live->abort();
    // The abort has already removed the live session's directory, so there is nothing left to
    // count.
    EXPECT_EQ(store.removeAbandoned(), 0);
}

TEST(ShareFilesTest, CancellationStopsACopyBeforeTheNextChunk) {
    TemporaryHome home;
    constexpr std::size_t kMiB = 1'048'576;
    writeFile(home.source() / "big.bin", std::string(5 * kMiB, 'b'));
    const fs::path destination = home.root() / "copy.bin";
    // Checks run before the entry, then before each read and each write of a chunk: the sixth
    // is the read of the third chunk, after exactly two chunks were written.
    int checks = 0;
    expectShareError(Kind::CANCELLED, [&] {
        files::copyTree((home.source() / "big.bin").string(), destination.string(), [&] {
            // Throwing from the callback is the way to stop a copy; copyTree must let the
            // exception through unchanged for its kind to be seen here.
            if (++checks == 6) {
                throw ShareDraftError(Kind::CANCELLED);
            }
        });
    });
    // The partial file is still there with its two full chunks, so removing it is up to the caller
    // of copyTree.
    EXPECT_EQ(fs::file_size(destination), 2 * kMiB);
}

TEST(ShareFilesTest, FolderChildrenKeepTheirExactBytes) {
    TemporaryHome home;
    // Such a name is legal on Linux, where a file name is plain bytes. The mapping of backslashes
    // for an item's own name does not apply to children, so both names must come out unchanged.
    const std::string odd = "ad\xff\xfe.bin"; // not UTF-8
    writeFile(home.source() / "tree" / odd, "odd");
    writeFile(home.source() / "tree" / "b\\c", "backslash");
    files::copyTree((home.source() / "tree").string(), (home.root() / "copy").string(), [] {});
    EXPECT_EQ(readFile(home.root() / "copy" / odd), "odd");
    EXPECT_EQ(readFile(home.root() / "copy" / "b\\c"), "backslash");
}

} // namespace
} // namespace tandrel::share
