#include "desktop/computer/ComputerModeFixture.h"
#include "support/QtApplication.h"
#include "support/TempDir.h"
#include "support/TemporaryHome.h"

#include "desktop/shell/UrlChannel.h"

#include <QSocketNotifier>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <sys/resource.h>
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
using Urls = std::vector<std::string>;

// A socket bound at `path`; listening when asked, else a file left by an app that is gone.
int bindSocket(const std::string& path, bool listening) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (listening && ::listen(fd, 4) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Hands `urls` over from another thread while the main loop runs.
Handoff handOffWhileServing(const std::string& path, Urls urls) {
    auto done = std::async(std::launch::async, [path, urls] { return handOffUrls(path, urls); });
    EXPECT_TRUE(pumpUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return done.get();
}

class UrlChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtApplication();
        path_ = (dir_.path() / "run" / "urls").string();
        ASSERT_TRUE(channel_.listen(path_));
    }

    Handoff handOff(const std::string& path, Urls urls) { return handOffWhileServing(path, std::move(urls)); }
    Handoff handOff(Urls urls) { return handOff(path_, std::move(urls)); }

    tandrel::testing::TempDir dir_{"tandrel-urls"};
    std::string path_;
    UrlChannel channel_;
};

// The hand-offs a channel delivered.
std::shared_ptr<std::vector<Urls>> record(UrlChannel& channel) {
    auto received = std::make_shared<std::vector<Urls>>();
    QObject::connect(&channel, &UrlChannel::urlsReceived, [received](const Urls& urls) { received->push_back(urls); });
    return received;
}

TEST_F(UrlChannelTest, ASecondLaunchHandsItsUrlsOverInOrder) {
    struct Row {
        const char* name;
        Urls sent;
        Urls received;
    };
    const std::vector<Row> rows = {
        {"two links",
         {"tandrel://connect?h=10.0.0.2&p=4000", "tandrel://pair?x=1"},
         {"tandrel://connect?h=10.0.0.2&p=4000", "tandrel://pair?x=1"}},
        {"no links only shows the app", {}, {}},
        // A line break would split one text into two URLs; such a text is not sent at all.
        {"blank and broken texts are not sent", {"", " ", "a\nb", "  tandrel://x  "}, {"tandrel://x"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto received = record(channel_);
        EXPECT_EQ(handOff(row.sent), Handoff::TAKEN);
        EXPECT_EQ(*received, std::vector<Urls>{row.received});
        QObject::disconnect(&channel_, &UrlChannel::urlsReceived, nullptr, nullptr);
    }
}

TEST_F(UrlChannelTest, AHandOffPastTheLimitIsNotSentAndTheAppStaysReachable) {
    const auto received = record(channel_);
    // The URL, its line feed and the closing empty line: one byte too many, then just enough.
    EXPECT_EQ(handOff({std::string(kMaxUrlHandoffBytes - 1, 'u')}), Handoff::TOO_LARGE);
    EXPECT_EQ(handOff({std::string(kMaxUrlHandoffBytes - 2, 'u')}), Handoff::TAKEN);
    EXPECT_EQ(handOff({"tandrel://after"}), Handoff::TAKEN);
    EXPECT_EQ(*received, (std::vector<Urls>{Urls{std::string(kMaxUrlHandoffBytes - 2, 'u')}, Urls{"tandrel://after"}}));
}

TEST_F(UrlChannelTest, APeerThatSendsTooMuchOrNoUtf8IsDroppedUnanswered) {
    const auto received = record(channel_);
    for (const std::string& bytes : {std::string(kMaxUrlHandoffBytes + 100, 'u'), std::string("tandrel://\xff\n\n")}) {
        const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, path_.size());
        ASSERT_EQ(::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        auto sent = std::async(std::launch::async,
                               [peer, &bytes] { return ::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL); });
        char answer = 0;
        // The app closes the connection without its answer.
        EXPECT_TRUE(pumpUntil([&] { return ::recv(peer, &answer, 1, MSG_DONTWAIT) == 0; }));
        sent.wait();
        ::close(peer);
    }
    EXPECT_EQ(handOff({"tandrel://after"}), Handoff::TAKEN);
    EXPECT_EQ(*received, std::vector<Urls>{Urls{"tandrel://after"}});
}

TEST_F(UrlChannelTest, WithNoAppListeningTheLaunchIsTheAppAndReplacesAStaleSocket) {
    const std::string stale = (dir_.path() / "stale" / "urls").string();
    ASSERT_EQ(::mkdir((dir_.path() / "stale").c_str(), 0700), 0);
    ::close(bindSocket(stale, false));

    EXPECT_EQ(handOffUrls(stale, {"tandrel://x"}), Handoff::NO_APP);
    EXPECT_EQ(handOffUrls((dir_.path() / "stale" / "none").string(), {"tandrel://x"}), Handoff::NO_APP);
    UrlChannel second;
    ASSERT_TRUE(second.listen(stale));
    const auto received = record(second);
    EXPECT_EQ(handOff(stale, {"tandrel://x"}), Handoff::TAKEN);
    EXPECT_EQ(received->size(), 1U);
}

// An app that is there but does not answer (busy, or hung) is neither taken for none nor replaced.
TEST_F(UrlChannelTest, AnAppThatDoesNotAnswerIsNeitherTakenOverNorBecome) {
    const std::string live = (dir_.path() / "live" / "urls").string();
    ASSERT_EQ(::mkdir((dir_.path() / "live").c_str(), 0700), 0);
    const int silent = bindSocket(live, true);
    ASSERT_GE(silent, 0);

    EXPECT_EQ(handOffUrls(live, {"tandrel://x"}), Handoff::REFUSED);
    UrlChannel second;
    EXPECT_FALSE(second.listen(live));
    // The silent app still has its socket: a later launch reaches it.
    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    live.copy(address.sun_path, live.size());
    EXPECT_EQ(::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(peer);
    ::close(silent);
}

// Another local user may have put a link, or a folder of the wrong mode, where the socket's
// directory goes: nothing is followed or changed, and the channel is refused.
TEST(UrlChannelDirectory, OnlyADirectoryOfThisUserWithMode0700IsUsed) {
    testing::qtApplication();
    tandrel::testing::TempDir dir("tandrel-urls");
    const auto victim = dir.path() / "victim";
    ASSERT_EQ(::mkdir(victim.c_str(), 0755), 0);
    ::chmod(victim.c_str(), 0755);
    struct Row {
        const char* name;
        std::function<void(const std::filesystem::path&)> plant;
        bool used;
    };
    const std::vector<Row> rows = {
        {"missing: made private", [](const std::filesystem::path&) {}, true},
        {"a link to a folder of this user",
         [&](const std::filesystem::path& at) { std::filesystem::create_directory_symlink(victim, at); }, false},
        {"a folder others may enter",
         [](const std::filesystem::path& at) {
             ::mkdir(at.c_str(), 0700);
             ::chmod(at.c_str(), 0755);
         },
         false},
        {"a file", [](const std::filesystem::path& at) { ::close(::creat(at.c_str(), 0600)); }, false},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto at = dir.path() / ("d" + std::to_string(n++));
        row.plant(at);
        UrlChannel channel;
        EXPECT_EQ(channel.listen((at / "urls").string()), row.used);
        EXPECT_EQ(modeOf(victim), 0755U);
        EXPECT_FALSE(std::filesystem::exists(victim / "urls"));
        if (row.used) {
            EXPECT_EQ(modeOf(at), 0700U);
        }
    }
    if (::geteuid() == 0) {
        const auto foreign = dir.path() / "foreign";
        ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        UrlChannel channel;
        EXPECT_FALSE(channel.listen((foreign / "urls").string()));
    }
}

// Without a runtime directory the channel must not live under a name of the shared temporary
// folder: another user who made that name first, in whatever form, would leave the app without a
// channel and a later launch's link would be lost.
TEST(UrlChannelDirectory, WithoutARuntimeDirectoryWhatOthersMadeInTheTemporaryFolderDoesNotStopTheChannel) {
    testing::qtApplication();
    struct Row {
        const char* name;
        std::function<void(const std::filesystem::path& at, const std::filesystem::path& victim)> plant;
        bool needsRoot = false;
    };
    const std::vector<Row> rows = {
        {"a folder of another user",
         [](const std::filesystem::path& at, const std::filesystem::path&) {
             ASSERT_EQ(::mkdir(at.c_str(), 0700), 0);
             ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
         },
         true},
        {"a folder anyone may write to",
         [](const std::filesystem::path& at, const std::filesystem::path&) {
             ASSERT_EQ(::mkdir(at.c_str(), 0700), 0);
             ASSERT_EQ(::chmod(at.c_str(), 0777), 0);
         }},
        {"a link to a folder of this user",
         [](const std::filesystem::path& at, const std::filesystem::path& victim) {
             std::filesystem::create_directory_symlink(victim, at);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && ::geteuid() != 0) {
            continue;
        }
        tandrel::testing::TempDir temporary("tandrel-urls");
        tandrel::testing::TemporaryHome home;
        home.set("XDG_RUNTIME_DIR", std::nullopt);
        home.set("TMPDIR", temporary.path().string());
        const auto victim = temporary.path() / "victim";
        ASSERT_EQ(::mkdir(victim.c_str(), 0755), 0);
        ::chmod(victim.c_str(), 0755);
        row.plant(temporary.path() / ("tandrel-" + std::to_string(::getuid())), victim);
        const auto state = home.root() / "data" / "Tandrel";
        std::filesystem::create_directories(state);

        const std::string path = urlChannelPath(state.string());
        EXPECT_FALSE(path.starts_with(temporary.path().string())) << path;
        UrlChannel channel;
        ASSERT_TRUE(channel.listen(path));
        const auto received = record(channel);
        EXPECT_EQ(handOffWhileServing(path, {"tandrel://connect?h=10.0.0.2&p=4000"}), Handoff::TAKEN);
        EXPECT_EQ(*received, std::vector<Urls>{{"tandrel://connect?h=10.0.0.2&p=4000"}});
        EXPECT_EQ(modeOf(victim), 0755U);
        EXPECT_TRUE(std::filesystem::is_empty(victim));
    }
}

// Out of descriptors, a connection cannot be accepted; once there are some again the channel
// takes hand-offs as before.
TEST_F(UrlChannelTest, AfterRunningOutOfDescriptorsTheChannelTakesHandOffsAgain) {
    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(peer, 0);
    {
        // The undefined-behaviour checker opens a pipe the first time it checks a call on a type;
        // it meets the notifier here, while descriptors are still free, not in the channel's
        // retry with none left, where it would report the call itself as undefined.
        QSocketNotifier seen(peer, QSocketNotifier::Read);
        seen.setEnabled(false);
    }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The lowest free number: with the limit there, no new descriptor can be made.
    const int lowest = ::dup(0);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit exhausted = saved;
    exhausted.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &exhausted), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, path_.size());
    const int connected = ::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // The channel tries to accept it and cannot.
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_EQ(connected, 0);
    ::close(peer);

    const auto received = record(channel_);
    EXPECT_EQ(handOff({"tandrel://after"}), Handoff::TAKEN);
    EXPECT_EQ(*received, std::vector<Urls>{Urls{"tandrel://after"}});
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
    EXPECT_EQ(handOffUrls(path, {"tandrel://pair?x=1"}), Handoff::NO_APP);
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
        ::_exit(handOffUrls(path_, {"tandrel://pair?x=1"}) == Handoff::TAKEN ? 1 : 0);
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
