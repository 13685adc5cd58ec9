/*
 * Loads the real share window over a real controller and checks that the two stay connected in
 * both directions. State set by the controller must show in the window's controls, and a click or
 * a close in the window must reach the controller as a save or a cancel. Controls are found by
 * object name, and the event loop is pumped until asynchronous loading and saving have finished.
 */
#include "ShareTestSupport.h"

#include "TandrelShare/ShareViewController.h"
#include "TandrelShare/ShareWindow.h"

#include <QQmlEngine>
#include <QWindow>

#include <gtest/gtest.h>

namespace tandrel::share {
namespace {

using namespace testing;

// The window only binds: its controls show the controller's state and call its actions.
TEST(ShareWindowTest, ControlsBindToTheController) {
    TemporaryHome home;
    ensureApplication();
    const QString container = QString::fromStdString((home.data() / "group").string());
    // The container exists for this controller and log lines are dropped.
    ShareViewController controller(
        {ShareInputItem{{}, QStringLiteral("metin")}}, [container] { return container; }, [](const QString&) {});
    int completed = 0;
    QObject::connect(&controller, &ShareViewController::requestCompleted, [&] { ++completed; });

    // Declared after the controller and before the window, so the window is destroyed first, then
    // the engine, and the controller they bind to last.
    QQmlEngine engine;
    const std::unique_ptr<QObject> window = createShareWindow(engine, &controller);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->property("title").toString(), QStringLiteral("Tandrel’ta gönder"));
    // These object names are a contract with the window's QML: renaming one there makes findChild
    // return null and stops the test at the assertion below.
    QObject* status = window->findChild<QObject*>(QStringLiteral("tandrel.share.status"));
    QObject* save = window->findChild<QObject*>(QStringLiteral("tandrel.share.save"));
    QObject* cancel = window->findChild<QObject*>(QStringLiteral("tandrel.share.cancel"));
    ASSERT_TRUE(status && save && cancel);
    EXPECT_EQ(save->property("text").toString(), QStringLiteral("Taslağı kaydet"));
    EXPECT_EQ(cancel->property("text").toString(), QStringLiteral("İptal"));
    EXPECT_FALSE(save->property("enabled").toBool());
    EXPECT_TRUE(cancel->property("enabled").toBool());

    controller.viewDidLoad();
    ASSERT_TRUE(processEventsUntil([&] { return save->property("enabled").toBool(); }));
    EXPECT_EQ(status->property("text").toString(), ShareViewController::readyText(1));

    // Emits the button's signal directly, so its handler runs without a pointer event or a
    // laid-out window.
    QMetaObject::invokeMethod(save, "clicked");
    // Checked before any events are processed: Cancel has to be disabled within the save call
    // itself, not once saving has finished.
    EXPECT_FALSE(cancel->property("enabled").toBool());
    ASSERT_TRUE(processEventsUntil([&] { return completed == 1; }));
}

TEST(ShareWindowTest, ClosingTheWindowCancels) {
    TemporaryHome home;
    ensureApplication();
    const QString container = QString::fromStdString((home.data() / "group").string());
    ShareViewController controller(
        {ShareInputItem{{}, QStringLiteral("metin")}}, [container] { return container; }, [](const QString&) {});
    std::vector<int> codes;
    QObject::connect(&controller, &ShareViewController::requestCancelled, [&](int code) { codes.push_back(code); });
    QQmlEngine engine;
    const std::unique_ptr<QObject> window = createShareWindow(engine, &controller);
    ASSERT_NE(window, nullptr);
    controller.viewDidLoad();
    // Waiting for Save means a prepared draft is on disk, so the final check shows that closing
    // discards it.
    ASSERT_TRUE(processEventsUntil([&] { return controller.saveEnabled(); }));

    qobject_cast<QWindow*>(window.get())->close();
    ASSERT_TRUE(processEventsUntil([&] { return !codes.empty(); }));
    EXPECT_EQ(codes, std::vector<int>{ShareViewController::kUserCancelledCode});
    // The work directory is gone but its parent stays; is_empty would throw if the folder were
    // missing.
    EXPECT_TRUE(fs::is_empty(home.data() / "group" / "ShareDrafts"));
}

} // namespace
} // namespace tandrel::share
