#include "desktop/computer/ComputerModeFixture.h"
#include "support/QtApplication.h"
#include "support/TempDir.h"

#include "desktop/shell/UrlChannel.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <future>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tandrel::ios {
namespace {

using testing::pumpUntil;
using testing::qtApplication;

class UrlChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtApplication();
        path_ = (dir_.path() / "run" / "urls").string();
        ASSERT_TRUE(channel_.listen(path_));
    }

    // Hands `urls` over from another thread while the main loop runs; gives whether the app took them.
    bool handOff(std::vector<std::string> urls) {
        auto done = std::async(std::launch::async, [this, urls] { return handOffUrls(path_, urls); });
        EXPECT_TRUE(pumpUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return done.get();
    }

    tandrel::testing::TempDir dir_{"tandrel-urls"};
    std::string path_;
    UrlChannel channel_;
};

// The hand-offs a channel delivered.
std::shared_ptr<std::vector<QStringList>> record(UrlChannel& channel) {
    auto received = std::make_shared<std::vector<QStringList>>();
    QObject::connect(&channel, &UrlChannel::urlsReceived,
                     [received](const QStringList& urls) { received->push_back(urls); });
    return received;
}

TEST_F(UrlChannelTest, ASecondLaunchHandsItsUrlsOverInOrder) {
    struct Row {
        const char* name;
        std::vector<std::string> sent;
        QStringList received;
    };
    const std::vector<Row> rows = {
        {"two links",
         {"tandrel://connect?h=10.0.0.2&p=4000", "tandrel://pair?x=1"},
         {"tandrel://connect?h=10.0.0.2&p=4000", "tandrel://pair?x=1"}},
        {"no links only shows the app", {}, {}},
        // A line break would split one text into two URLs; such a text is not sent at all.
        {"blank and broken texts are not sent", {"", "a\nb", "  tandrel://x  "}, {"tandrel://x"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto received = record(channel_);
        EXPECT_TRUE(handOff(row.sent));
        EXPECT_EQ(*received, std::vector<QStringList>{row.received});
        QObject::disconnect(&channel_, &UrlChannel::urlsReceived, nullptr, nullptr);
    }
}

TEST_F(UrlChannelTest, AHandOffPastTheLimitIsDroppedWhole) {
    const auto received = record(channel_);
    EXPECT_FALSE(handOff({std::string(kMaxUrlHandoffBytes + 1, 'u')}));
    EXPECT_TRUE(handOff({"tandrel://after"}));
    EXPECT_EQ(*received, std::vector<QStringList>{QStringList{"tandrel://after"}});
}

TEST_F(UrlChannelTest, WithNoAppListeningTheLaunchIsTheAppAndReplacesAStaleSocket) {
    const std::string stale = (dir_.path() / "stale" / "urls").string();
    std::filesystem::create_directories(dir_.path() / "stale");
    // A socket file whose app has gone: bound once, never listening.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    stale.copy(address.sun_path, stale.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    EXPECT_FALSE(handOffUrls(stale, {"tandrel://x"}));
    UrlChannel second;
    ASSERT_TRUE(second.listen(stale));
    const auto received = record(second);
    auto done = std::async(std::launch::async, [&] { return handOffUrls(stale, {"tandrel://x"}); });
    ASSERT_TRUE(pumpUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(done.get());
    EXPECT_EQ(received->size(), 1U);
}

TEST(UrlChannelCredentials, OnlyThePeerOfTheSameUserIsHeard) {
    EXPECT_TRUE(urlChannelAllows(1000, 1000));
    EXPECT_FALSE(urlChannelAllows(1001, 1000));
    EXPECT_FALSE(urlChannelAllows(0, 1000));
    EXPECT_FALSE(urlChannelAllows(std::nullopt, 1000));
}

TEST(UrlChannelCredentials, TheKernelNamesThePeerOfASocketPair) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(socketPeerUid(pair[0]), ::getuid());
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_EQ(socketPeerUid(-1), std::nullopt);
}

TEST(UrlChannelCredentials, LinksAreNotHandedToAnAppOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as a second user";
    }
    tandrel::testing::TempDir dir("tandrel-urls");
    ::chmod(dir.path().c_str(), 0777);
    const std::string path = (dir.path() / "urls").string();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // Another user's program at the socket's path that would take anything and answer "ok".
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, path.size());
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 ||
            ::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(server, 1) != 0) {
            ::_exit(2);
        }
        [[maybe_unused]] const auto signalled = ::write(ready[1], "r", 1);
        const int peer = ::accept(server, nullptr, nullptr);
        char buffer[256];
        [[maybe_unused]] const auto read = ::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
        [[maybe_unused]] const auto answered = ::send(peer, "ok\n", 3, MSG_NOSIGNAL);
        ::_exit(0);
    }
    char signal = 0;
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    EXPECT_FALSE(handOffUrls(path, {"tandrel://pair?x=1"}));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(UrlChannelTest, AnotherUserIsRefusedEvenWhereTheFileWouldLetItIn) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as a second user";
    }
    // Open the way on the file system, so that only the credentials check stands between.
    ::chmod(dir_.path().c_str(), 0755);
    ::chmod(std::filesystem::path(path_).parent_path().c_str(), 0777);
    ::chmod(path_.c_str(), 0777);
    const auto received = record(channel_);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            ::_exit(2);
        }
        ::_exit(handOffUrls(path_, {"tandrel://pair?x=1"}) ? 1 : 0);
    }
    int status = -1;
    ASSERT_TRUE(pumpUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the app took the URLs, 2: no second user";
    QCoreApplication::processEvents();
    EXPECT_TRUE(received->empty());
}

} // namespace
} // namespace tandrel::ios
