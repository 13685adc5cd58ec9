/*
 * Runs saves through the iOS gallery access against a fake photo gallery, and checks when it
 * prompts, what it adds, which failure it reports and how a cancel ends it. Each save runs as a
 * coroutine that turns its result into a string, so a test compares "none" or a failure's type and
 * message. The fake can hold the prompt or the copy open until the test releases it, which lets
 * the cancel test look at a save midway.
 */
#include "desktop/services/IosPhotoLibraryGalleryAccess.h"

#include "support/PumpUntil.h"
#include "support/QtApplication.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace tandrel::ios {
namespace {

using platform::PhotoAuthorization;
using platform::PhotoGalleryError;
using platform::PhotoResourceType;

// Tests set the plain fields directly before a save starts; while a step is held, the shared flags
// are read under the mutex.
class FakePhotoGallery final : public platform::PhotoGallery {
public:
    PhotoAuthorization addOnlyAuthorization() override { return status; }
    PhotoAuthorization requestAddOnlyAuthorization() override {
        std::unique_lock guard(mutex);
        holdWhile(guard, Step::ASKING);
        ++requests;
        // Storing the answer as the status makes later queries see the user's decision, so a
        // second save finds nothing left to ask.
        status = answer;
        return answer;
    }
    std::optional<PhotoGalleryError> addAsset(const std::string& path, PhotoResourceType type) override {
        std::unique_lock guard(mutex);
        holdWhile(guard, Step::COPYING);
        // The asset is recorded even when an error is set, so the size of `added` counts calls,
        // not successes.
        added.emplace_back(path, type);
        return error;
    }
    bool holds(const std::string& path, PhotoResourceType type) override {
        std::lock_guard guard(mutex);
        return std::find(added.begin(), added.end(), std::make_pair(path, type)) != added.end();
    }

    // A step that takes until the test releases it: the user's answer, or a long copy.
    enum class Step { NONE, ASKING, COPYING };
    // The guard must already own `mutex`; the wait gives it up, so the test can get into waitFor
    // and release meanwhile. After 20 seconds the step goes on even without a release, so a
    // failing test ends instead of hanging. A thread woken by `finished` gets the mutex once the
    // calling method has returned, and so sees its changes to `added` or `requests`.
    void holdWhile(std::unique_lock<std::mutex>& guard, Step step) {
        if (held != step) {
            return;
        }
        entered = true;
        changed.notify_all();
        changed.wait_for(guard, std::chrono::seconds(20), [this] { return released; });
        finished = true;
        changed.notify_all();
    }
    // The flag is taken by reference and read again at each wake-up, so it must be a field guarded
    // by this mutex. False means 20 seconds passed without it being set.
    bool waitFor(const bool& flag) {
        std::unique_lock guard(mutex);
        return changed.wait_for(guard, std::chrono::seconds(20), [&flag] { return flag; });
    }
    void release() {
        std::lock_guard guard(mutex);
        released = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    Step held = Step::NONE;
    bool entered = false;
    bool released = false;
    bool finished = false;
    PhotoAuthorization status = PhotoAuthorization::NOT_DETERMINED;
    PhotoAuthorization answer = PhotoAuthorization::AUTHORIZED;
    std::optional<PhotoGalleryError> error;
    int requests = 0;
    std::vector<std::pair<std::string, PhotoResourceType>> added;
};

// The outcome of one save; caught inside a coroutine, since QCoro's waitFor does not rethrow.
QCoro::Task<std::string> outcomeOf(IosGalleryAccess& access, QUrl url, bool video, std::stop_token stop = {}) {
    try {
        // The default stop token has no source behind it, so a save started without one cannot be
        // cancelled.
        co_await access.save(url, video, stop);
    } catch (const runtime::Failure& failure) {
        // A failure with an empty message still ends in a colon and a blank, as in
        // "GalleryAlreadySaved: ".
        co_return std::string(failure.typeName()) + ": " + failure.message();
    }
    co_return "none";
}

class IosPhotoLibraryGalleryAccessTest : public ::testing::Test {
protected:
    // The blocking wait in save runs a Qt event loop, which needs the application object first.
    IosPhotoLibraryGalleryAccessTest() { testing::qtApplication(); }

    std::string save(bool video) { return QCoro::waitFor(outcomeOf(access, QUrl::fromLocalFile(kFile), video)); }

    const QString kFile = QStringLiteral("/home/u/Belgeler/Alınanlar/klip.jpg");
    // Declared before `access`, which is built from it; members are initialised in declaration
    // order.
    std::shared_ptr<FakePhotoGallery> library = std::make_shared<FakePhotoGallery>();
    IosPhotoLibraryGalleryAccess access{library};
};

TEST_F(IosPhotoLibraryGalleryAccessTest, authorizationDecidesWhetherTheAssetIsAdded) {
    struct Row {
        const char* name;
        PhotoAuthorization status;
        PhotoAuthorization answer;
        int requests;
        std::string failure;
    };
    const std::vector<Row> rows{
        {"undecided, granted limited", PhotoAuthorization::NOT_DETERMINED, PhotoAuthorization::LIMITED, 1, "none"},
        {"undecided, refused", PhotoAuthorization::NOT_DETERMINED, PhotoAuthorization::DENIED, 1,
         "GalleryPermissionDenied: "},
        {"authorized", PhotoAuthorization::AUTHORIZED, PhotoAuthorization::DENIED, 0, "none"},
        {"limited", PhotoAuthorization::LIMITED, PhotoAuthorization::DENIED, 0, "none"},
        {"denied asks nothing", PhotoAuthorization::DENIED, PhotoAuthorization::AUTHORIZED, 0,
         "GalleryPermissionDenied: "},
        {"restricted asks nothing", PhotoAuthorization::RESTRICTED, PhotoAuthorization::AUTHORIZED, 0,
         "GalleryPermissionDenied: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        library->status = row.status;
        library->answer = row.answer;
        library->requests = 0;
        // Each row saves the same photo, so a leftover entry would turn the next row's result into
        // GalleryAlreadySaved.
        library->added.clear();
        EXPECT_EQ(save(false), row.failure);
        EXPECT_EQ(library->requests, row.requests);
        EXPECT_EQ(library->added.size(), row.failure == "none" ? 1u : 0u);
    }
    // Asked once: the answer is remembered by the library.
    library->status = PhotoAuthorization::NOT_DETERMINED;
    library->answer = PhotoAuthorization::AUTHORIZED;
    library->requests = 0;
    save(false);
    // The outcome is ignored: this photo is already in the gallery, and the number of prompts is
    // what counts.
    save(false);
    EXPECT_EQ(library->requests, 1);
}

// The path ends in .jpg in both saves, yet the first is added as a video.
TEST_F(IosPhotoLibraryGalleryAccessTest, theVideoFlagAloneDecidesTheResourceType) {
    library->status = PhotoAuthorization::AUTHORIZED;
    EXPECT_EQ(save(true), "none");
    EXPECT_EQ(save(false), "none");
    ASSERT_EQ(library->added.size(), 2u);
    EXPECT_EQ(library->added[0], std::make_pair(kFile.toStdString(), PhotoResourceType::VIDEO));
    EXPECT_EQ(library->added[1], std::make_pair(kFile.toStdString(), PhotoResourceType::PHOTO));
}

TEST_F(IosPhotoLibraryGalleryAccessTest, whatTheLibraryHoldsAlreadyIsNotAddedAgain) {
    library->status = PhotoAuthorization::AUTHORIZED;
    EXPECT_EQ(save(false), "none");
    EXPECT_EQ(save(false), "GalleryAlreadySaved: ");
    // The same path as a video is a different resource, so this makes the second entry.
    EXPECT_EQ(save(true), "none");
    EXPECT_EQ(library->added.size(), 2u);
}

// A cancelled caller stops waiting at once, while the prompt or the copy is still under way; the
// library's late answer is dropped.
TEST_F(IosPhotoLibraryGalleryAccessTest, aCancelEndsTheWaitWhileTheLibraryStillWorks) {
    using Step = FakePhotoGallery::Step;
    struct Row {
        const char* name;
        PhotoAuthorization status;
        Step held;
    };
    const std::vector<Row> rows{
        {"waiting for the user's answer", PhotoAuthorization::NOT_DETERMINED, Step::ASKING},
        {"during a long copy", PhotoAuthorization::AUTHORIZED, Step::COPYING},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The held-step flags are never reset, so each row needs a fresh gallery and an access
        // object built on it.
        library = std::make_shared<FakePhotoGallery>();
        library->status = row.status;
        library->held = row.held;
        IosPhotoLibraryGalleryAccess cancellable{library};
        std::stop_source cancel;
        auto saving = outcomeOf(cancellable, QUrl::fromLocalFile(kFile), true, cancel.get_token());
        // Cancelling before the step is entered would test a save that never reached the library.
        ASSERT_TRUE(library->waitFor(library->entered));
        cancel.request_stop();
        EXPECT_TRUE(testing::pumpUntil([&] { return saving.isReady(); }));
        {
            std::lock_guard guard(library->mutex);
            // Still false because release has not been called, which proves the save ended ahead
            // of the held step.
            EXPECT_FALSE(library->finished) << "the save waited for the library";
        }
        library->release();
        ASSERT_TRUE(library->waitFor(library->finished));
        EXPECT_EQ(QCoro::waitFor(saving), "CancelledError: operation was cancelled");
        // The answer that came late is dropped: nothing after the cancel adds the asset.
        QCoreApplication::processEvents();
        // A held copy was already inside addAsset and records its asset once released. A held
        // prompt answers AUTHORIZED too late, and no add may follow.
        EXPECT_EQ(library->added.size(), row.held == Step::COPYING ? 1u : 0u);
    }
}

TEST_F(IosPhotoLibraryGalleryAccessTest, aRefusedChangeIsLoggedAndFails) {
    library->status = PhotoAuthorization::AUTHORIZED;
    // The domain and code are expected in the log line alone; the failure itself carries an empty
    // message.
    library->error = PhotoGalleryError{"POSIX", 28};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(save(false), "GallerySaveFailed: ");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Tandrel gallery export failed: POSIX (28)\n");
}

} // namespace
} // namespace tandrel::ios
