// The tandrel-share executable as a user runs it from a shell.
#include "ShareTestSupport.h"

#include "TandrelShare/ShareBuildSettings.h"
#include "TandrelShare/ShareDisplay.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace tandrel::share {
namespace {

using namespace testing;

// Bounds each wait for a process to start or to finish, so a hanging command fails the test
// instead of blocking it.
constexpr int kWaitMs = 20'000;

// Runs the real executable in a temporary home. The environment it gets points its data directory
// at home_.data(), which is where drafts() then looks for what it wrote.
class ShareCommandTest : public ::testing::Test {
protected:
    fs::path drafts() const { return home_.data() / bundleAppGroup().toStdString() / "ShareDrafts"; }

    // Only what the command needs: no display of the machine's own, a home of the test's.
    QProcessEnvironment environment(bool window) const {
        // Built from nothing instead of from the system environment, so a DISPLAY or
        // WAYLAND_DISPLAY of the machine cannot reach the command.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        environment.insert(QStringLiteral("HOME"), QString::fromStdString((home_.root() / "home").string()));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(home_.data().string()));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           QString::fromStdString((home_.root() / "runtime").string()));
        // Qt's offscreen platform lets the command open its window without a display; without this
        // variable it finds none, which the first test needs.
        if (window) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        return environment;
    }

    // Returns void because ASSERT_TRUE needs that. The working directory is the source folder, so
    // tests can pass "a.txt" as a relative path.
    void start(QProcess& process, const QStringList& arguments, bool window) const {
        process.setProcessEnvironment(environment(window));
        process.setWorkingDirectory(QString::fromStdString(home_.source().string()));
        process.start(QStringLiteral(TANDREL_SHARE_EXECUTABLE), arguments);
        ASSERT_TRUE(process.waitForStarted(kWaitMs));
    }

    // Reads standard output until a line ends with `suffix`; false when the command ended or the
    // bound passed first.
    static bool waitForLine(QProcess& process, const QString& suffix) {
        // Gathers everything read so far, since one read may end in the middle of a line or of the
        // suffix.
        QString output;
        // 200 rounds of at most 100 ms each bound the wait to about 20 seconds.
        for (int round = 0; round < 200; ++round) {
            for (const QString& line : output.split(QLatin1Char('\n'))) {
                if (line.endsWith(suffix)) {
                    return true;
                }
            }
            // A wait that times out only means silence; the search is given up early only when the
            // process has ended as well.
            if (!process.waitForReadyRead(100) && process.state() == QProcess::NotRunning) {
                return false;
            }
            output += QString::fromUtf8(process.readAllStandardOutput());
        }
        return false;
    }

    // A run that has not finished its draft is recognised by the ".pending" ending of its
    // directory.
    std::vector<std::string> workDirectories() const {
        std::vector<std::string> found;
        for (const std::string& name : names(drafts())) {
            if (name.ends_with(".pending")) {
                found.push_back(name);
            }
        }
        return found;
    }

    TemporaryHome home_;
};

TEST_F(ShareCommandTest, WithoutADisplayItSaysSoInTurkishAndExitsWithTheUsageCode) {
    writeFile(home_.source() / "a.txt", "a");
    QProcess process;
    start(process, {QStringLiteral("a.txt")}, false);
    ASSERT_TRUE(process.waitForFinished(kWaitMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "no abort";
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()), noWindowMessage());
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    EXPECT_FALSE(fs::exists(drafts())) << "nothing was started";
}

TEST_F(ShareCommandTest, TheNextRunRemovesWhatAKilledRunLeft) {
    writeFile(home_.source() / "a.txt", "a");
    // Only the end of the line is matched, so the text before it is left unchecked.
    const QString ready = QStringLiteral(" öğe hazır. Kaydettikten sonra Tandrel’ı açıp cihaz seçin.");
    {
        QProcess killed;
        start(killed, {QStringLiteral("a.txt")}, true);
        ASSERT_TRUE(waitForLine(killed, ready));
        // kill() ends the process without letting it run any cleanup, unlike terminate() below,
        // which it can handle.
        killed.kill();
        ASSERT_TRUE(killed.waitForFinished(kWaitMs));
    }
    // Without a leftover here, the empty directory at the end would prove nothing about the next
    // run's cleanup.
    ASSERT_EQ(workDirectories().size(), 1u) << "a killed run cannot clean up after itself";

    QProcess next;
    start(next, {QStringLiteral("--text"), QStringLiteral("merhaba")}, true);
    ASSERT_TRUE(waitForLine(next, ready));
    next.terminate(); // the cancel path, as Ctrl+C
    ASSERT_TRUE(next.waitForFinished(kWaitMs));
    EXPECT_EQ(next.exitCode(), 1);
    EXPECT_TRUE(workDirectories().empty());
    // Covers both runs: the leftover of the killed one and the draft of the cancelled one.
    EXPECT_TRUE(fs::is_empty(drafts())) << "nothing reaches the app";
    EXPECT_EQ(readFile(home_.source() / "a.txt"), "a");
}

} // namespace
} // namespace tandrel::share
