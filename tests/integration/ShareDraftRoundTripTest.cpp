// The share extension and the app meet only through the shared container: a draft the extension
// commits must be read back by the app exactly, with the build settings both are built with.
#include "TandrelShare/LocalItemProvider.h"
#include "TandrelShare/ShareBuildSettings.h"
#include "TandrelShare/ShareContainer.h"
#include "TandrelShare/ShareDraftError.h"
#include "TandrelShare/ShareDraftSession.h"
#include "TandrelShare/ShareDraftStore.h"
#include "TandrelShare/ShareViewController.h"
#include "TandrelShare/SharedDraft.h"
#include "desktop/services/BuildSettings.h"
#include "desktop/services/IosShareDrafts.h"
#include "platform/xdg/XdgDirectories.h"
#include "support/TemporaryHome.h"

#include <QCoreApplication>
#include <QUrl>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using share::SharedContentKind;
using transfer::TransferContentKind;

// The detour through QUrl::fromLocalFile takes care of letters such as the ö in klasör and adds
// the file scheme.
QUrl fileUrl(const fs::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so a comparison
// with the expected content fails instead of throwing.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Keeps the order of the drafts and any duplicates; callers that do not care about order build a
// set from it.
std::vector<std::string> offeredIds(const std::vector<ios::IosSharedDraft>& drafts) {
    std::vector<std::string> ids;
    for (const ios::IosSharedDraft& draft : drafts) {
        ids.push_back(draft.id);
    }
    return ids;
}

// Gives each test a home of its own. The paths and the store are worked out anew at each call, so
// they follow the environment that home_ has set at that moment. The container must be found: the
// optional is dereferenced unchecked.
class ShareDraftRoundTrip : public ::testing::Test {
protected:
    fs::path source() const { return home_.root() / "kaynak"; }
    fs::path drafts() const {
        return fs::path(share::appGroupContainer(share::bundleAppGroup())->toStdString()) / "ShareDrafts";
    }

    share::ShareDraftStore store() const {
        return share::ShareDraftStore(*share::appGroupContainer(share::bundleAppGroup()));
    }

    testing::TemporaryHome home_;
};

// Writes with the extension's store and reads with the app's reader, with nothing passed between
// them but the files on disk.
TEST_F(ShareDraftRoundTrip, TheAppReadsWhatTheExtensionCommits) {
    fs::create_directories(source() / "klasör");
    std::ofstream(source() / "rapor.pdf") << "pdf";
    std::ofstream(source() / "klasör" / "not.txt") << "not";

    // The store is a temporary that ends with this statement; the session goes on without it until
    // commit().
    const auto session = store().begin();
    session->appendFile(fileUrl(source() / "rapor.pdf"));
    session->appendFile(fileUrl(source() / "klasör"));
    session->appendText(QStringLiteral("merhaba"));
    // The flag is what makes this entry a link; the same call without it, one line up, stores
    // plain text.
    session->appendText(QStringLiteral("https://example.org/a"), true);
    const QString id = session->commit();

    const auto drafts = ios::iosShareDrafts();
    ASSERT_NE(drafts, nullptr);
    const auto pending = drafts->pending({});
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending.front().id, id.toStdString());
    ASSERT_EQ(pending.front().entries.size(), 4u);
    const TransferContentKind kinds[] = {TransferContentKind::FILE, TransferContentKind::FOLDER,
                                         TransferContentKind::TEXT, TransferContentKind::LINK};
    // Entries come back in the order they were appended. Text and links also have a local file
    // behind their url, which is why the existence check covers all four.
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pending.front().entries[i].kind, kinds[i]);
        EXPECT_TRUE(fs::exists(pending.front().entries[i].url.toLocalFile().toStdString()));
    }
    // The user's own files were only read.
    EXPECT_TRUE(fs::exists(source() / "rapor.pdf"));
    EXPECT_TRUE(fs::exists(source() / "klasör" / "not.txt"));
}

// Each side works out the data directory with its own code. If only one of them kept a trailing
// slash or accepted a relative value, the extension would write where the app does not look. The
// XDG convention is that a relative path is ignored.
TEST_F(ShareDraftRoundTrip, BothSidesFindTheContainerByOneRule) {
    struct Row {
        const char* name;
        std::optional<std::string> dataHome;
    };
    const Row rows[] = {
        {"absolute", (home_.root() / "veri").string()},
        {"absolute with a trailing slash", (home_.root() / "veri").string() + "/"},
        {"relative: ignored", std::string("göreli/veri")},
        {"empty: ignored", std::string()},
        {"unset", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The container and the reader are asked for after this, so both see the row's value;
        // nullopt stands for a variable that is not set.
        home_.set("XDG_DATA_HOME", row.dataHome);
        const auto container = share::appGroupContainer(share::bundleAppGroup());
        ASSERT_TRUE(container.has_value());
        // Compared as strings, not as paths, so a doubled slash on one side would fail the row
        // with the trailing slash.
        EXPECT_EQ(container->toStdString(), platform::dataHome() + "/" + std::string(ios::appGroupIdentifier()));
        ::testing::internal::CaptureStderr();
        const auto reader = ios::iosShareDrafts();
        ::testing::internal::GetCapturedStderr();
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->root(), container->toStdString() + "/ShareDrafts");
    }
}

// The description's size for these entries. Ids are random but always 36 characters, so any id
// gives the size the session's own entries will have.
class DescriptionSize {
public:
    // Encodes a real SharedDraft instead of adding up lengths, so escaping is counted as the
    // extension does it. The name goes in twice, once by itself and once at the end of the path,
    // and so does the id.
    qsizetype of(const std::vector<std::pair<QString, SharedContentKind>>& entries) const {
        const QString id = QStringLiteral("00000000-0000-4000-8000-000000000000");
        share::SharedDraft draft{share::SharedDraft::kVersion, share::shareOwner(), id, {}};
        for (const auto& [name, kind] : entries) {
            draft.entries.push_back({id, name, kind, QStringLiteral("items/") + id + QLatin1Char('/') + name});
        }
        return share::encodeDraftJson(draft).size();
    }
    // What one more entry adds, its separating comma left out.
    qsizetype entry(const QString& name, SharedContentKind kind) const { return of({{name, kind}}) - of({}); }
};

// The last entry's name and kind that bring a description to exactly `remaining` more bytes: "a"
// adds two bytes (in the name and in the path), a quote four (it is escaped), and the kinds differ
// in length by one.
std::optional<std::pair<QString, SharedContentKind>> fillerFor(qsizetype remaining) {
    // Searches for a name of 1 to 220 characters made of "a" and quotes. Letters and quotes alone
    // change the size by even amounts; an odd remainder is met by a kind whose name is one byte
    // longer or shorter.
    const DescriptionSize size;
    for (SharedContentKind kind : {SharedContentKind::FILE, SharedContentKind::PHOTO, SharedContentKind::FOLDER}) {
        // The bytes an entry takes without any name, measured with a one-letter name whose two
        // bytes are taken off again.
        const qsizetype empty = size.entry(QStringLiteral("a"), kind) - 2;
        for (int quotes = 0; quotes <= 220; ++quotes) {
            // What is left for letters once the quotes are paid for. With 500 bytes over the bare
            // entry, no quotes would need 250 letters, which is too long; 30 quotes take 120 bytes
            // and leave 380, so 190 letters and 30 quotes make exactly 220 characters.
            const qsizetype rest = remaining - empty - 4 * quotes;
            if (rest < 0 || rest % 2 != 0 || rest / 2 + quotes < 1 || rest / 2 + quotes > 220) {
                continue;
            }
            const QString name = QString(rest / 2, QLatin1Char('a')) + QString(quotes, QLatin1Char('"'));
            // Measures the finished entry, so a wrong assumption about escaping ends in no filler,
            // which the caller asserts on, and not in a wrong size.
            if (size.entry(name, kind) == remaining) {
                return std::pair{name, kind};
            }
        }
    }
    return std::nullopt;
}

// Fills a draft up to the limit to the byte, then one byte past it. The extension must publish the
// first and refuse the second: stricter would lose shares the app could read, looser would publish
// drafts it skips.
TEST_F(ShareDraftRoundTrip, TheExtensionPublishesExactlyTheLargestDescriptionTheAppReads) {
    constexpr qsizetype kLimit = share::SharedDraft::kMaxEncodedBytes;
    ASSERT_EQ(kLimit, ios::IosShareDrafts::kMaxDescriptionBytes);
    fs::create_directories(source() / "boş");
    std::ofstream(source() / "dosya") << "d";
    // The longest stored name, 220 bytes of two-byte letters; empty folders keep the copies cheap.
    const QString longName(110, QChar(u'ş'));
    const DescriptionSize size;
    // The extra byte is the comma after the entry. With count long entries and one filler there
    // are count commas, so the filler itself is measured without one.
    const qsizetype perEntry = size.entry(longName, SharedContentKind::FOLDER) + 1;
    // Leaves 300 to 300 + perEntry bytes for a last entry, which the filler's name can take up.
    const qsizetype count = (kLimit - size.of({}) - 300) / perEntry;

    struct Row {
        const char* name;
        qsizetype total;
        bool published;
    };
    const Row rows[] = {{"exactly the limit", kLimit, true}, {"one byte more", kLimit + 1, false}};
    std::set<std::string> published;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The total is the empty description, count long entries with their commas, and the
        // filler; this asks for whatever the first two leave open.
        const auto filler = fillerFor(row.total - size.of({}) - count * perEntry);
        ASSERT_TRUE(filler.has_value());
        const auto session = store().begin();
        // The same empty folder is appended again and again under one name; the entries are told
        // apart by their ids, not by their names.
        for (qsizetype i = 0; i < count; ++i) {
            session->appendFile(fileUrl(source() / "boş"), SharedContentKind::FOLDER, longName);
        }
        // The source must match the kind: a folder entry is copied from the folder, a file or
        // photo from the one-byte file.
        const bool folder = filler->second == SharedContentKind::FOLDER;
        session->appendFile(fileUrl(source() / (folder ? "boş" : "dosya")), filler->second, filler->first);

        if (!row.published) {
            try {
                // Must throw. A normal return reaches the failure below it, and an exception of
                // another type leaves the test and fails it too.
                session->commit();
                ADD_FAILURE() << "a description the app refuses was published";
            } catch (const share::ShareDraftError& error) {
                EXPECT_EQ(error.kind(), share::ShareDraftError::Kind::TOO_LARGE);
            }
            // The description must not have been written even to the session's work directory.
            // That directory is still there until abort() and is looked for again at the end of
            // the test.
            EXPECT_FALSE(fs::exists(fs::path(session->pending()) / "draft.json"));
            session->abort();
            continue;
        }
        const std::string id = session->commit().toStdString();
        published.insert(id);
        // Checks the size worked out above against the file really written, so the row is known to
        // sit exactly on the limit.
        EXPECT_EQ(static_cast<qsizetype>(fs::file_size(drafts() / id / "draft.json")), kLimit);
        // Only one draft is offered because the row that publishes comes first and the other
        // publishes nothing.
        const auto offered = ios::IosShareDrafts(drafts().string()).pending({});
        ASSERT_EQ(offered.size(), 1u);
        EXPECT_EQ(offered[0].entries.size(), static_cast<std::size_t>(count + 1));
        EXPECT_EQ(offered[0].entries.front().url.fileName(), longName);
    }
    // Takes every name in the folder, so a leftover work directory would show up here beside the
    // committed drafts.
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(drafts())) {
        left.insert(entry.path().filename().string());
    }
    EXPECT_EQ(left, published) << "the refused draft left nothing behind";
}

// The extension's screen as the user drives it, with the app's reader on the same container.
class ShareAsAUser : public ShareDraftRoundTrip {
protected:
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both
    // are static. The check for an instance lets several tests share the one application.
    ShareAsAUser() {
        static int argc = 1;
        static char name[] = "tandrel_test_integration";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) {
            new QCoreApplication(argc, argv); // lives for the rest of the test process
        }
    }

    // Events are handled before each check, so work that reports back through this thread's event
    // loop can finish while the test waits.
    static bool processEventsUntil(const std::function<bool()>& done) {
        for (int round = 0; round < 30'000; ++round) { // 30 s at most
            QCoreApplication::processEvents();
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // One provider and no text. A share of plain text is built the other way round, with no
    // provider and the text in the second field.
    static share::ShareInputItem pathItem(const fs::path& path) {
        return {{share::LocalItemProvider::forPath(QByteArray::fromStdString(path.string()))}, std::nullopt};
    }

    // Runs one share to its end: the status it ended with, and whether the draft was saved.
    std::pair<QString, bool> share(
        std::vector<share::ShareInputItem> items, const std::function<void()>& beforeLoading = [] {}) {
        share::ShareViewController controller(
            std::move(items), [] { return share::appGroupContainer(share::bundleAppGroup()); },
            [this](const QString& line) {
                // The test reads log_ under the same lock, as the controller may log from another
                // thread.
                const std::lock_guard lock(logMutex_);
                log_.append(line);
            });
        bool saved = false;
        QObject::connect(&controller, &share::ShareViewController::requestCompleted, &controller,
                         [&saved] { saved = true; });
        // Runs when the items and the controller exist but loading has not begun, the moment at
        // which a test can change a source that is already being shared.
        beforeLoading();
        controller.viewDidLoad();
        const QString failure = share::ShareViewController::failureText();
        EXPECT_TRUE(processEventsUntil([&] { return controller.saveEnabled() || controller.status() == failure; }));
        // Kept before saving, because the status may change after it. A saved share returns this
        // text, a failed one the status at the end.
        const QString ready = controller.status();
        if (controller.saveEnabled()) {
            controller.saveDraft();
            EXPECT_TRUE(processEventsUntil([&] { return saved || controller.status() == failure; }));
        }
        // The failed draft is aborted in the background.
        EXPECT_TRUE(processEventsUntil([&] { return workDirectories() == 0; }));
        return {saved ? ready : controller.status(), saved};
    }

    // Counts the folders of sessions neither committed nor aborted. The drafts folder must exist,
    // as directory_iterator throws on a missing one.
    int workDirectories() const {
        int found = 0;
        for (const auto& entry : fs::directory_iterator(drafts())) {
            found += entry.path().extension() == ".pending" ? 1 : 0;
        }
        return found;
    }

    // Work directories are included under their full name, so comparing two of these sets also
    // shows one left behind.
    std::set<std::string> draftIds() const {
        std::set<std::string> ids;
        for (const auto& entry : fs::directory_iterator(drafts())) {
            ids.insert(entry.path().filename().string());
        }
        return ids;
    }

    std::mutex logMutex_;
    QStringList log_;
};

// Three shares run on one container: a small one, one far too large, and one whose source changes
// under way. A fourth draft is then damaged by hand, and the app must offer exactly the two good
// ones.
TEST_F(ShareAsAUser, TooMuchAtOnceFailsAndTheNextShareIsOfferedBesideTheEarlierOnes) {
    fs::create_directories(source());
    std::ofstream(source() / "rapor.pdf") << "pdf";

    const auto [earlierStatus, earlierSaved] = share({{{}, QStringLiteral("önceki paylaşım")}});
    ASSERT_TRUE(earlierSaved) << earlierStatus.toStdString();
    const std::set<std::string> earlier = draftIds();

    // 7,000 items make a description well over what the app reads.
    std::vector<share::ShareInputItem> many;
    for (int i = 0; i < 7'000; ++i) {
        const fs::path folder = source() / "çok" / ("paylaşılan-klasör-" + std::to_string(i));
        fs::create_directories(folder);
        many.push_back(pathItem(folder));
    }
    const auto [tooMuchStatus, tooMuchSaved] = share(std::move(many));
    EXPECT_FALSE(tooMuchSaved);
    EXPECT_EQ(tooMuchStatus, share::ShareViewController::failureText());
    // The set is the one from before the large share, so the failure neither added anything nor
    // removed the earlier draft.
    EXPECT_EQ(draftIds(), earlier) << "no draft, no work directory";
    {
        const std::lock_guard lock(logMutex_);
        // log_ collects over the whole test, so this also shows that the first share logged
        // nothing.
        EXPECT_EQ(log_, QStringList{QStringLiteral("Tandrel share preparation failed: share draft too large (6)")});
    }

    // A folder that became a file while the share was under way is stored as what it now is.
    fs::create_directories(source() / "Albüm");
    // Has letters outside ASCII in host and path, so any re-encoding on the way would show in the
    // comparison at the end.
    const QString link = QStringLiteral("https://örnek.com.tr/çağrı");
    const auto [status, saved] = share({pathItem(source() / "rapor.pdf"),
                                        pathItem(source() / "Albüm"),
                                        {{share::LocalItemProvider::forUrl(link)}, std::nullopt}},
                                       [&] {
                                           // The item was built while the path was still a folder.
                                           // remove() can delete it because it is empty, and a
                                           // file then takes the same name.
                                           fs::remove(source() / "Albüm");
                                           std::ofstream(source() / "Albüm") << "now a file";
                                       });
    ASSERT_TRUE(saved) << status.toStdString();
    EXPECT_EQ(status, share::ShareViewController::readyText(3));

    // A draft the app refuses (here one whose folder is a regular file) hides no other.
    const auto broken = store().begin();
    // The draft is valid when committed and is damaged only afterwards, so the extension's own
    // checks are not involved.
    fs::create_directories(source() / "Tatil");
    broken->appendFile(fileUrl(source() / "Tatil"), SharedContentKind::FOLDER);
    const std::string brokenId = broken->commit().toStdString();
    const fs::path brokenFolder = drafts() / brokenId / "items";
    // The stored copy lies at items, then the entry's id, then its name. With one entry there is
    // one id folder, so the first one found is the right one.
    const fs::path item = fs::directory_iterator(brokenFolder)->path() / "Tatil";
    fs::remove(item);
    std::ofstream(item) << "not a folder";

    const auto reader = ios::iosShareDrafts();
    ASSERT_NE(reader, nullptr);
    ::testing::internal::CaptureStderr();
    const auto offered = reader->pending({});
    // The whole output is compared, so the good drafts must cause no message of their own.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Tandrel share draft skipped: id=" + brokenId + " check=shared source changed\n");
    const std::vector<std::string> offeredList = offeredIds(offered);
    const std::set<std::string> offeredSet(offeredList.begin(), offeredList.end());
    std::set<std::string> expected = draftIds();
    // Everything on disk except the damaged draft must be offered. Sets are compared because the
    // order of the drafts is not what is tested here.
    expected.erase(brokenId);
    EXPECT_EQ(offeredSet.size(), 2u);
    EXPECT_EQ(offeredSet, expected);
    for (const ios::IosSharedDraft& draft : offered) {
        // Skips the first share's single text, so the checks below meet only the draft of three
        // items.
        if (earlier.contains(draft.id)) {
            continue;
        }
        ASSERT_EQ(draft.entries.size(), 3u);
        EXPECT_EQ(draft.entries[0].kind, TransferContentKind::FILE);
        EXPECT_EQ(draft.entries[1].kind, TransferContentKind::FILE) << "the folder had become a file";
        EXPECT_EQ(draft.entries[2].kind, TransferContentKind::LINK);
        // A link's content is stored in the file behind its url, so the file is read and not the
        // url itself.
        EXPECT_EQ(QString::fromStdString(readFile(draft.entries[2].url.toLocalFile().toStdString())), link)
            << "the link as the user gave it";
    }
}

} // namespace
} // namespace tandrel
