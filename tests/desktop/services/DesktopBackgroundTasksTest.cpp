/*
 * Runs SystemIosBackgroundExecution over the real DesktopBackgroundTasks and checks the log lines
 * and task counts that each step leaves. A lease begins with a limited task and a submitted
 * continued request; the continued task is granted only when the Qt event loop gets a turn. The
 * tests therefore call processEvents themselves and compare the state before and after it.
 */
#include "desktop/services/DesktopBackgroundTasks.h"
#include "desktop/services/SystemIosBackgroundExecution.h"

#include "FailureExpectations.h"
#include "JobFixtures.h"
#include "support/LineCapture.h"
#include "support/QtApplication.h"

#include <gtest/gtest.h>
#include <thread>

namespace tandrel::ios {
namespace {

using testing::backgroundLinesOf;
using Lines = std::vector<std::string>;

class DesktopBackgroundTasksTest : public ::testing::Test {
protected:
    DesktopBackgroundTasksTest() { testing::qtApplication(); }

    // Declared before execution, which is initialised from it; members are built in declaration
    // order. The tests keep this pointer to read the task counts.
    std::shared_ptr<DesktopBackgroundTasks> tasks = std::make_shared<DesktopBackgroundTasks>();
    SystemIosBackgroundExecution execution{tasks};
    transfer::TransferJob job = testing::sendJob(std::string(32, 'd'), transfer::TransferJobState::TRANSFERRING);
};

TEST_F(DesktopBackgroundTasksTest, aDesktopGrantsBothTasksAndHandsOverToTheContinuedOne) {
    std::shared_ptr<IosBackgroundLease> lease;
    EXPECT_EQ(backgroundLinesOf([&] { lease = execution.begin(job, nullptr); }),
              (Lines{"TANDREL_BACKGROUND_LIMITED granted=true", "TANDREL_BACKGROUND_CONTINUED submitted=true code=0"}));
    ASSERT_NE(lease, nullptr);
    EXPECT_EQ(tasks->limitedTasks(), 1u);

    // This turn of the event loop launches the continued task, and the count of limited tasks
    // falls from 1 to 0.
    EXPECT_EQ(backgroundLinesOf([] { QCoreApplication::processEvents(); }),
              Lines{"TANDREL_BACKGROUND_CONTINUED granted=true"});
    EXPECT_EQ(tasks->limitedTasks(), 0u);
    EXPECT_TRUE(lease->canContinue());

    lease->progress(job);
    EXPECT_EQ(backgroundLinesOf([&] { lease->finish(true); }), Lines{"TANDREL_BACKGROUND_END success=true"});
    EXPECT_EQ(tasks->continuedRegistrations(), 0u);
}

TEST_F(DesktopBackgroundTasksTest, aRequestWithdrawnBeforeItsTurnIsNeverLaunched) {
    std::shared_ptr<IosBackgroundLease> lease;
    backgroundLinesOf([&] { lease = execution.begin(job, nullptr); });
    // Finished before any event is processed, so the request is still waiting; the turn below must
    // then log nothing.
    EXPECT_EQ(backgroundLinesOf([&] { lease->finish(false); }), Lines{"TANDREL_BACKGROUND_END success=false"});
    EXPECT_EQ(backgroundLinesOf([] { QCoreApplication::processEvents(); }), Lines{});
    EXPECT_EQ(tasks->limitedTasks(), 0u);
    EXPECT_EQ(tasks->continuedRegistrations(), 0u);
}

TEST_F(DesktopBackgroundTasksTest, anotherThreadIsNotTheMainThread) {
    std::string failure;
    // The failure is caught inside the thread, since an exception that leaves a thread's function
    // ends the process. The join comes before the string is read.
    std::thread([&] { failure = testing::failureOf([&] { execution.begin(job, nullptr); }); }).join();
    EXPECT_EQ(failure, "StateError: Check failed.");
    EXPECT_TRUE(tasks->isMainThread());
}

} // namespace
} // namespace tandrel::ios
