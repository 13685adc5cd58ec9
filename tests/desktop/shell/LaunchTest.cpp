#include "support/PumpUntil.h"
#include "support/QtApplication.h"
#include "support/TempDir.h"

#include "desktop/shell/Launch.h"
#include "desktop/shell/UrlChannel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <sys/stat.h>
#include <variant>
#include <vector>

namespace tandrel::ios {
namespace {

using testing::pumpUntil;
using Kind = LaunchOutcome::Kind;
using Urls = std::vector<std::string>;

bool held(const std::variant<StateLock, StateLock::Refusal>& acquired) {
    return std::holds_alternative<StateLock::Refusal>(acquired) &&
           std::get<StateLock::Refusal>(acquired) == StateLock::Refusal::HELD;
}

// The lock tells a state held by another from one that cannot be had at all.
TEST(StateLock, TellsAStateInUseFromOneThatCannotBeOpened) {
    tandrel::testing::TempDir dir("tandrel-state");
    const std::string state = (dir.path() / "Tandrel").string();
    auto first = StateLock::acquire(state);
    ASSERT_TRUE(std::holds_alternative<StateLock>(first));
    EXPECT_TRUE(held(StateLock::acquire(state)));
    first = StateLock::Refusal::HELD;
    EXPECT_TRUE(std::holds_alternative<StateLock>(StateLock::acquire(state)));

    // A data folder that is a file, or a state folder below one.
    std::ofstream(dir.path() / "dosya") << "x";
    for (const auto& blocked : {dir.path() / "dosya", dir.path() / "dosya" / "Tandrel"}) {
        SCOPED_TRACE(blocked.string());
        const auto acquired = StateLock::acquire(blocked.string());
        ASSERT_TRUE(std::holds_alternative<StateLock::Refusal>(acquired));
        EXPECT_EQ(std::get<StateLock::Refusal>(acquired), StateLock::Refusal::UNAVAILABLE);
    }
}

class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::qtApplication();
        ASSERT_EQ(::mkdir((dir_.path() / "run").c_str(), 0700), 0);
    }

    // Launches from another thread while the main loop runs.
    LaunchOutcome launchNow(Urls urls, LaunchRetry retry, const std::function<void()>& meanwhile = nullptr) {
        auto done =
            std::async(std::launch::async, [this, urls, retry] { return launch(channel_, state_, urls, retry); });
        if (meanwhile) {
            meanwhile();
        }
        EXPECT_TRUE(pumpUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return done.get();
    }

    tandrel::testing::TempDir dir_{"tandrel-launch"};
    const std::string channel_ = (dir_.path() / "run" / "urls").string();
    const std::string state_ = (dir_.path() / "Tandrel").string();
};

TEST_F(LaunchTest, TheFirstLaunchIsTheAppAndALaterOneHandsItsLinksOver) {
    LaunchOutcome first = launchNow({"tandrel://x"}, LaunchRetry{1, std::chrono::milliseconds(1)});
    ASSERT_EQ(first.kind, Kind::APP);
    EXPECT_TRUE(first.lock.has_value());
    EXPECT_TRUE(held(StateLock::acquire(state_)));

    UrlChannel channel;
    ASSERT_TRUE(channel.listen(channel_));
    std::vector<Urls> received;
    QObject::connect(&channel, &UrlChannel::urlsReceived, [&received](const Urls& urls) { received.push_back(urls); });
    const LaunchOutcome second = launchNow({"tandrel://y"}, LaunchRetry{1, std::chrono::milliseconds(1)});
    EXPECT_EQ(second.kind, Kind::HANDED_OVER);
    EXPECT_FALSE(second.lock.has_value());
    EXPECT_EQ(received, std::vector<Urls>{Urls{"tandrel://y"}});
}

// An app still starting holds the state before it listens: a launch made then waits for its
// channel and hands its links over, instead of being refused with them.
TEST_F(LaunchTest, ALaunchWhileTheAppIsStillStartingWaitsForItsChannel) {
    auto starting = StateLock::acquire(state_);
    ASSERT_TRUE(std::holds_alternative<StateLock>(starting));
    UrlChannel channel;
    std::vector<Urls> received;
    QObject::connect(&channel, &UrlChannel::urlsReceived, [&received](const Urls& urls) { received.push_back(urls); });
    const LaunchOutcome outcome =
        launchNow({"tandrel://pair?x=1"}, LaunchRetry{2'000, std::chrono::milliseconds(5)}, [&] {
            // A few of its tries go unanswered first.
            QThread::msleep(50);
            ASSERT_TRUE(channel.listen(channel_));
        });
    EXPECT_EQ(outcome.kind, Kind::HANDED_OVER);
    EXPECT_EQ(received, std::vector<Urls>{Urls{"tandrel://pair?x=1"}});
}

// Held by a process that never listens: given up after the bounded tries; a state that cannot be
// opened at all is said so at once.
TEST_F(LaunchTest, AStateHeldOrUnopenableEndsTheLaunch) {
    auto other = StateLock::acquire(state_);
    ASSERT_TRUE(std::holds_alternative<StateLock>(other));
    EXPECT_EQ(launchNow({}, LaunchRetry{3, std::chrono::milliseconds(1)}).kind, Kind::STATE_IN_USE);

    std::ofstream(dir_.path() / "dosya") << "x";
    const LaunchOutcome outcome = launch(channel_, (dir_.path() / "dosya" / "Tandrel").string(), {},
                                         LaunchRetry{1'000'000, std::chrono::hours(1)});
    EXPECT_EQ(outcome.kind, Kind::STATE_UNAVAILABLE);
}

} // namespace
} // namespace tandrel::ios
