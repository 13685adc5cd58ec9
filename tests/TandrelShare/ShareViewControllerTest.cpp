/*
 * Runs a share screen's controller from loading through saving, failing, cancelling or being
 * destroyed, and checks what the user sees and what stays on disk. The fixture gives each test a
 * temporary home and records status lines, completions, cancel codes and log lines. A test builds
 * the controller, starts it with viewDidLoad(), then pumps the event loop until the expected state
 * shows, because results arrive asynchronously. Drafts are then inspected directly in the
 * container's folder.
 */
#include "ShareTestSupport.h"

#include "TandrelShare/LocalItemProvider.h"
#include "TandrelShare/ShareViewController.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace tandrel::share {
namespace {

using namespace testing;

// The failure tests wait for this text whatever went wrong; the cause itself is checked only
// through the log line.
const QString kFailure = QStringLiteral("İçerik hazırlanamadı. İptal edip yeniden paylaşın.");

// A controller over a temporary container, with everything it reports recorded.
class ShareViewControllerTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so home_ already exists when the application
    // is set up; both are ready before make() builds a controller.
    ShareViewControllerTest() { ensureApplication(); }
    // The screen's background work (the clean-up of abandoned drafts among it) may still run and
    // log after the screen has gone: it ends before the log and the home it uses go away.
    ~ShareViewControllerTest() override {
        // The order matters: the controller goes first, then the pool is drained. Members are
        // destroyed after this body in reverse order, log_ and logMutex_ before home_, so a pool
        // thread still logging would otherwise use a dead mutex.
        controller_.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Must stay under the same "group" folder that make() hands to the controller as its
    // container, or the disk checks would look in the wrong place.
    fs::path drafts() const { return home_.data() / "group" / "ShareDrafts"; }

    // The file need not exist: the "missing file" row passes a name that was never written and
    // expects the failure to come from loading.
    ShareInputItem pathItem(const std::string& name) {
        return {{LocalItemProvider::forPath(QByteArray::fromStdString((home_.source() / name).string()))},
                std::nullopt};
    }

    // Each call replaces the previous controller, so an earlier returned reference dangles
    // afterwards. The recorders are not reset here; a test that calls this repeatedly has to clear
    // them itself.
    ShareViewController& make(std::vector<ShareInputItem> items, bool container = true) {
        const fs::path root = home_.data() / "group";
        controller_ = std::make_unique<ShareViewController>(
            std::move(items),
            [root, container]() -> std::optional<QString> {
                return container ? std::optional(QString::fromStdString(root.string())) : std::nullopt;
            },
            [this](const QString& line) {
                // Background work may log from a pool thread, so the append takes the lock.
                const std::lock_guard lock(logMutex_);
                log_.append(line);
            });
        // The controller is the context object of these connections: the handlers run in its
        // thread, which is why statuses_, completed_ and cancelCodes_ need no lock, and the
        // connections end with it.
        QObject::connect(controller_.get(), &ShareViewController::statusChanged, controller_.get(),
                         [this] { statuses_.append(controller_->status()); });
        QObject::connect(controller_.get(), &ShareViewController::requestCompleted, controller_.get(),
                         [this] { ++completed_; });
        QObject::connect(controller_.get(), &ShareViewController::requestCancelled, controller_.get(),
                         [this](int code) { cancelCodes_.push_back(code); });
        return *controller_;
    }

    // Returns a copy taken under the lock, so a caller can inspect it while background work still
    // appends.
    QStringList log() {
        const std::lock_guard lock(logMutex_);
        return log_;
    }

    // True also when the drafts folder was never created. Otherwise no entry may end in
    // ".pending", the mark of a draft not yet committed.
    bool noWorkDirectoryLeft() const {
        return !fs::exists(drafts()) ||
               std::none_of(fs::directory_iterator(drafts()), fs::directory_iterator(),
                            [](const fs::directory_entry& entry) { return entry.path().extension() == ".pending"; });
    }

    // The kinds of the one committed draft.
    QStringList committedKinds() const {
        // Anything but exactly one entry gives an empty list, so a leftover work directory or a
        // second draft fails the caller's comparison.
        const std::vector<std::string> found = names(drafts());
        if (found.size() != 1) {
            return {};
        }
        QStringList kinds;
        // Unreadable JSON yields an empty object and therefore no kinds, which fails the
        // comparison instead of crashing.
        const QJsonObject draft =
            QJsonDocument::fromJson(QByteArray::fromStdString(readFile(drafts() / found[0] / "draft.json"))).object();
        for (const QJsonValue& entry : draft[QStringLiteral("entries")].toArray()) {
            kinds.append(entry[QStringLiteral("kind")].toString());
        }
        return kinds;
    }

    TemporaryHome home_;
    std::unique_ptr<ShareViewController> controller_;
    QStringList statuses_;
    int completed_ = 0;
    std::vector<int> cancelCodes_;
    // Guards log_ only.
    std::mutex logMutex_;
    QStringList log_;
};

TEST_F(ShareViewControllerTest, ThreeItemsAreLoadedThenSavedOnce) {
    writeFile(home_.source() / "rapor.txt", "rapor");
    ShareViewController& controller =
        make({ShareInputItem{{}, QStringLiteral("not")}, pathItem("rapor.txt"),
              ShareInputItem{{LocalItemProvider::forUrl(QStringLiteral("https://example.com"))}, std::nullopt}});
    EXPECT_EQ(controller.title(), QStringLiteral("Tandrel’ta gönder"));
    EXPECT_FALSE(controller.saveEnabled());
    EXPECT_TRUE(controller.cancelEnabled());

    controller.viewDidLoad();
    EXPECT_TRUE(controller.spinning());
    ASSERT_TRUE(processEventsUntil([&] { return controller.saveEnabled(); }));
    // The whole sequence is compared, so a skipped, repeated or reordered report fails: three
    // items give four progress lines, 0/3 to 3/3, and then the ready text.
    EXPECT_EQ(statuses_,
              (QStringList{QStringLiteral("İçerikler hazırlanıyor: 0/3"), QStringLiteral("İçerikler hazırlanıyor: 1/3"),
                           QStringLiteral("İçerikler hazırlanıyor: 2/3"), QStringLiteral("İçerikler hazırlanıyor: 3/3"),
                           QStringLiteral("3 öğe hazır. Kaydettikten sonra Tandrel’ı açıp cihaz seçin.")}));
    EXPECT_FALSE(controller.spinning());
    EXPECT_TRUE(controller.cancelEnabled());

    // The second call stands for a double click. It must not commit again, which the single
    // completion and the single committed draft below confirm.
    controller.saveDraft();
    controller.saveDraft();
    EXPECT_FALSE(controller.saveEnabled());
    EXPECT_FALSE(controller.cancelEnabled());
    ASSERT_TRUE(processEventsUntil([&] { return completed_ > 0; }));
    // Cancelling after completion must have no effect. The extra event pass lets a wrongly queued
    // signal arrive before the counts are checked.
    controller.cancelDraft();
    QCoreApplication::processEvents();
    EXPECT_EQ(completed_, 1);
    EXPECT_TRUE(cancelCodes_.empty());
    // The kinds follow the order in which the items were shared: the note, the file, the address.
    EXPECT_EQ(committedKinds(), (QStringList{QStringLiteral("text"), QStringLiteral("file"), QStringLiteral("link")}));
    EXPECT_TRUE(log().isEmpty());
    // Saving neither moves nor changes the user's own file.
    EXPECT_EQ(readFile(home_.source() / "rapor.txt"), "rapor");
}

TEST_F(ShareViewControllerTest, FailuresShowOneTextAndDiscardTheDraft) {
    writeFile(home_.source() / "real.txt", "real");
    fs::create_symlink(home_.source() / "real.txt", home_.source() / "link.txt");
    struct Row {
        const char* name;
        std::function<std::vector<ShareInputItem>()> items;
        bool container;
        QString logged;
    };
    const Row rows[] = {
        {"no container (first: nothing is created)",
         [] {
             return std::vector<ShareInputItem>{ShareInputItem{{}, QStringLiteral("t")}};
         },
         false, QStringLiteral("Tandrel share preparation failed: share stream unavailable (5)")},
        {"no providers", [] { return std::vector<ShareInputItem>{ShareInputItem{}}; }, true,
         QStringLiteral("Tandrel share preparation failed: share draft is empty (1)")},
        {"symbolic link",
         [&] {
             // The regular file comes first, so one acceptable item does not rescue a draft whose
             // other item is refused.
             return std::vector<ShareInputItem>{pathItem("real.txt"), pathItem("link.txt")};
         },
         true, QStringLiteral("Tandrel share preparation failed: unsupported share source (3)")},
        {"missing file", [&] { return std::vector<ShareInputItem>{pathItem("gone.txt")}; }, true,
         QStringLiteral("Tandrel share preparation failed: shared item cannot be read: No such file or directory")},
        {"invalid link",
         [] {
             return std::vector<ShareInputItem>{
                 ShareInputItem{{LocalItemProvider::forUrl(QStringLiteral("example.com"))}, std::nullopt}};
         },
         true, QStringLiteral("Tandrel share preparation failed: invalid shared link (4)")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one fixture. A cancel code left from the previous row would end the wait
        // below at once, and an old log line would break the exact comparison. completed_ is not
        // cleared because it must stay 0 throughout.
        statuses_.clear();
        cancelCodes_.clear();
        {
            const std::lock_guard lock(logMutex_);
            log_.clear();
        }
        ShareViewController& controller = make(row.items(), row.container);
        controller.viewDidLoad();
        ASSERT_TRUE(processEventsUntil([&] { return controller.status() == kFailure; }));
        EXPECT_FALSE(controller.spinning());
        EXPECT_FALSE(controller.saveEnabled());
        EXPECT_TRUE(controller.cancelEnabled());
        EXPECT_EQ(log(), QStringList{row.logged});
        ASSERT_TRUE(processEventsUntil([&] { return noWorkDirectoryLeft(); })) << "aborted in the background";
        // After a failure saving does nothing, while cancelling still ends the request with the
        // user-cancelled code.
        controller.saveDraft();
        controller.cancelDraft();
        ASSERT_TRUE(processEventsUntil([&] { return !cancelCodes_.empty(); }));
        EXPECT_EQ(cancelCodes_, std::vector<int>{ShareViewController::kUserCancelledCode});
        EXPECT_EQ(completed_, 0);
        EXPECT_TRUE(!fs::exists(drafts()) || fs::is_empty(drafts())) << "nothing reaches the app";
        // Without a container not even the drafts folder may appear.
        if (!row.container) {
            EXPECT_FALSE(fs::exists(drafts()));
        }
    }
}

TEST_F(ShareViewControllerTest, AFailedCommitLeavesOnlyTheCancelButton) {
    ShareViewController& controller = make({ShareInputItem{{}, QStringLiteral("metin")}});
    controller.viewDidLoad();
    ASSERT_TRUE(processEventsUntil([&] { return controller.saveEnabled(); }));
    // Once loading is done, the only entry is the uncommitted work directory. Deleting it behind
    // the controller's back makes the commit itself fail, after Save was already enabled.
    const std::vector<std::string> pending = names(drafts());
    ASSERT_EQ(pending.size(), 1u);
    fs::remove_all(drafts() / pending[0]);

    controller.saveDraft();
    ASSERT_TRUE(processEventsUntil([&] { return controller.status() == kFailure; }));
    EXPECT_FALSE(controller.saveEnabled());
    EXPECT_TRUE(controller.cancelEnabled());
    EXPECT_EQ(completed_, 0);
    EXPECT_TRUE(fs::is_empty(drafts()));
    ASSERT_EQ(log().size(), 1);
    EXPECT_TRUE(log()[0].startsWith(QStringLiteral("Tandrel share preparation failed: ")));
    // The failure is final: another save must not complete the request.
    controller.saveDraft();
    QCoreApplication::processEvents();
    EXPECT_EQ(completed_, 0);
}

TEST_F(ShareViewControllerTest, CancelDiscardsTheDraftAndIgnoresLateReports) {
    writeFile(home_.source() / "a.txt", "a");
    ShareViewController& controller = make({pathItem("a.txt"), pathItem("a.txt")});
    controller.viewDidLoad();
    // No events were processed since viewDidLoad(), so reports from the loader can at most be
    // queued. The empty statuses_ below also requires that viewDidLoad() emits no status
    // synchronously.
    controller.cancelDraft(); // before any report of the loader reached the screen
    EXPECT_FALSE(controller.saveEnabled());
    EXPECT_FALSE(controller.cancelEnabled());
    ASSERT_TRUE(processEventsUntil([&] { return !cancelCodes_.empty(); }));
    // Gives late reports the chance to be delivered; without these rounds the unchanged status
    // would prove little.
    for (int round = 0; round < 50; ++round) {
        QCoreApplication::processEvents();
    }
    // The literal pins the number itself; comparisons with kUserCancelledCode would follow a
    // changed constant unnoticed.
    EXPECT_EQ(cancelCodes_, std::vector<int>{3072});
    EXPECT_TRUE(statuses_.isEmpty()) << "reports after cancel leave the status alone";
    EXPECT_FALSE(controller.saveEnabled());
    // is_empty throws on a missing path, so the drafts folder itself must remain after the cancel.
    EXPECT_TRUE(fs::is_empty(drafts()));
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(ShareViewControllerTest, AScreenThatGoesAwayDropsItsResults) {
    writeFile(home_.source() / "a.txt", "a");
    make({pathItem("a.txt")}).viewDidLoad();
    // Destroys the controller while loading may still be under way. The rounds that follow deliver
    // whatever is still queued, which must neither crash nor be recorded.
    controller_.reset();
    for (int round = 0; round < 50; ++round) {
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(statuses_.isEmpty());
    EXPECT_EQ(completed_, 0);
}

} // namespace
} // namespace tandrel::share
