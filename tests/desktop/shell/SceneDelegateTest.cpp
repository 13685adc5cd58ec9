/*
 * Checks which calls SceneDelegate makes for each scene event, and in what order. The recording
 * controller, the window factory and the URL callback all append to one list, so a single
 * comparison covers the order across the three as well as the number of calls. Tests empty that
 * list whenever earlier calls should not count.
 */
#include "support/QtApplication.h"

#include "desktop/shell/SceneDelegate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandrel::ios {
namespace {

// Records, in one list, the scene's calls on the controller and what it routes.
class RecordingTransfers final : public SceneTransfers {
public:
    // Holds a reference, so the list has to outlive this object; in the fixture calls_ is declared
    // first and therefore destroyed last.
    explicit RecordingTransfers(std::vector<std::string>& calls) : calls_(calls) {}
    Job start() override {
        calls_.push_back("start");
        return {};
    }
    void activate() override { calls_.push_back("activate"); }
    Job background() override {
        calls_.push_back("background");
        return {};
    }

private:
    std::vector<std::string>& calls_;
};

class SceneDelegateTest : public ::testing::Test {
protected:
    void SetUp() override { testing::qtApplication(); }

    std::vector<std::string> calls_;
    RecordingTransfers transfers_{calls_};
    SceneDelegate scene_{transfers_,
                         [this] {
                             calls_.push_back("window");
                             // A null window is enough, because only the moment of the request is
                             // recorded.
                             return std::unique_ptr<QWindow>();
                         },
                         [this](const std::string& url) { calls_.push_back("url " + url); }};
};

TEST_F(SceneDelegateTest, ConnectingShowsTheWindowAndStartsTheStackBeforeAnyUrl) {
    struct Row {
        const char* name;
        std::vector<std::string> urls;
        std::vector<std::string> calls;
    };
    const std::vector<Row> rows = {
        {"no urls", {}, {"window", "start"}},
        {"each url on its own, in order, empty ones skipped",
         {"tandrel://connect?a", "", "tandrel://pair?b"},
         {"window", "start", "url tandrel://connect?a", "url tandrel://pair?b"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // One scene serves both rows, so connecting again must ask for the window and start once
        // more.
        calls_.clear();
        scene_.willConnect(row.urls);
        EXPECT_EQ(calls_, row.calls);
    }
}

TEST_F(SceneDelegateTest, LaterUrlsActivationAndLeavingReachTheController) {
    scene_.willConnect({});
    calls_.clear();
    scene_.openUrlContexts({"tandrel://connect?a", "tandrel://connect?b"});
    scene_.didBecomeActive();
    scene_.didEnterBackground();
    // Coming back after the background must activate again, not just the first time.
    scene_.didBecomeActive();
    EXPECT_EQ(calls_, (std::vector<std::string>{"url tandrel://connect?a", "url tandrel://connect?b", "activate",
                                                "background", "activate"}));
}

} // namespace
} // namespace tandrel::ios
