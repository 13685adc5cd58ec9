#include "AppProcess.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::testing {
namespace {

// Bound of every wait for the app: a first start compiles no QML but loads fonts and plugins.
constexpr int kAppWaitMs = 30'000;

TEST(AppLibrary, ExportsExactlyOneEntry) {
    const std::string command = std::string("nm -D --defined-only ") + TANDREL_KIT_PATH;
    std::unique_ptr<FILE, int (*)(FILE*)> nm(::popen(command.c_str(), "r"), ::pclose);
    ASSERT_NE(nm, nullptr);
    std::set<std::string> symbols;
    std::array<char, 4096> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), nm.get()) != nullptr) {
        std::istringstream fields(line.data());
        std::string address;
        std::string type;
        std::string name;
        // Lower-case types are local: not linkable, whatever the table lists (libstdc++'s
        // unique type names end up there).
        if (fields >> address >> type >> name && std::isupper(static_cast<unsigned char>(type.front()))) {
            symbols.insert(name);
        }
    }
    EXPECT_EQ(symbols, std::set<std::string>{"TNKMainKt_main"});
}

class AppLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = AppProcess::unavailable()) {
            GTEST_SKIP() << *reason;
        }
    }

    // A second launch hands its text to the running app and ends; the app reports the text,
    // which is no link, as a failed action.
    static void expectTakesASecondLaunchsText(AppProcess& app) {
        AppProcess second({"tandrel-kein-link"});
        ASSERT_TRUE(second.started());
        EXPECT_EQ(second.wait(kAppWaitMs), 0);
        EXPECT_TRUE(
            app.output().receiveStartingWith("TANDREL_GENERAL_ERROR detail=ArgumentError", kAppWaitMs).has_value());
    }

    // A launch that may not be the app says why on standard error and fails without starting.
    static void expectRefused(AppProcess& launch, std::string_view why) {
        ASSERT_TRUE(launch.started());
        EXPECT_EQ(launch.wait(kAppWaitMs), 1);
        EXPECT_TRUE(launch.errors().receiveStartingWith(why, kAppWaitMs).has_value());
        EXPECT_FALSE(launch.output().receiveStartingWith("TANDREL_READY", kAppWaitMs).has_value());
    }

    TemporaryHome home_;
};

TEST_F(AppLaunchTest, StartsShowsItsFirstFrameTakesASecondLaunchsLinksAndLeavesOnSigterm) {
    AppProcess app({});
    ASSERT_TRUE(app.started());
    const auto ready = app.output().receiveStartingWith("TANDREL_READY ", kAppWaitMs);
    ASSERT_TRUE(ready.has_value()) << "no ready marker";
    EXPECT_TRUE(ready->starts_with("TANDREL_READY v=1 name="));
    ASSERT_TRUE(app.output().receiveStartingWith("TANDREL_FIRST_FRAME", kAppWaitMs).has_value());
    expectTakesASecondLaunchsText(app);

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(kAppWaitMs), 0);
}

// A launch that reached the running app never becomes a second one: links past the hand-off's
// limit are refused before they are sent, and the first app still takes the next launch's.
TEST_F(AppLaunchTest, AnOversizeHandOffEndsTheLaunchAndTheFirstAppStaysReachable) {
    AppProcess app({});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.output().receiveStartingWith("TANDREL_FIRST_FRAME", kAppWaitMs).has_value());

    const std::vector<std::string> links(20, "tandrel://connect?v=2&h=10.0.0.2&p=4000&n=" + std::string(4'000, 'a'));
    AppProcess second(links, true);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait(kAppWaitMs), 1);
    EXPECT_TRUE(
        second.errors().receiveStartingWith("Bağlantılar açık olan Tandrel’e gönderilemeyecek kadar uzun", kAppWaitMs));
    EXPECT_FALSE(second.output().receiveStartingWith("TANDREL_READY", kAppWaitMs).has_value());

    AppProcess third({"tandrel-kein-link"});
    ASSERT_TRUE(third.started());
    EXPECT_EQ(third.wait(kAppWaitMs), 0);
    EXPECT_TRUE(app.output().receiveStartingWith("TANDREL_GENERAL_ERROR detail=ArgumentError", kAppWaitMs).has_value());
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(kAppWaitMs), 0);
}

// The state is the first app's for its whole life, even where a second launch cannot reach it
// (here: another runtime directory, so another socket).
TEST_F(AppLaunchTest, ASecondAppOnTheSameStateIsRefused) {
    AppProcess app({});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.output().receiveStartingWith("TANDREL_FIRST_FRAME", kAppWaitMs).has_value());

    std::filesystem::create_directory(home_.root() / "runtime-2");
    std::filesystem::permissions(home_.root() / "runtime-2", std::filesystem::perms::owner_all);
    home_.set("XDG_RUNTIME_DIR", (home_.root() / "runtime-2").string());
    AppProcess second({}, true);
    expectRefused(second, "Tandrel bu verilerle zaten açık");

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(kAppWaitMs), 0);
}

// A data folder that cannot be opened is named as such, not taken for an app that already runs.
TEST_F(AppLaunchTest, ADataFolderThatCannotBeOpenedIsNamedAndTheLaunchFails) {
    const std::filesystem::path file = home_.root() / "veri";
    std::ofstream(file) << "bir dosya";
    home_.set("XDG_DATA_HOME", file.string());
    AppProcess launch({}, true);
    expectRefused(launch, "Tandrel veri klasörü açılamadı: " + (file / "Tandrel").string() + ".");
}

} // namespace
} // namespace tandrel::testing
