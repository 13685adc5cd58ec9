/*
 * Tests how a background lease for a transfer job is granted, shows progress, expires and ends,
 * against a fake of the system's background task interface. begin() asks for a limited task and,
 * where available, submits a continued request that the fake later starts with launch(). From then
 * on progress() feeds the started task, and finish() or an expiry ends the lease. Results are
 * checked in three places: the log lines captured around a call, the calls the fake recorded, and
 * the expiries passed to the callback.
 */
#include "desktop/services/SystemBackgroundLease.h"
#include "desktop/services/SystemIosBackgroundExecution.h"

#include "FailureExpectations.h"
#include "FakeBackgroundTaskSystem.h"
#include "JobFixtures.h"
#include "support/LineCapture.h"

#include <gtest/gtest.h>
#include <regex>

namespace tandrel::ios {
namespace {

using testing::backgroundLinesOf;
using testing::failureOf;
using testing::FakeBackgroundTaskSystem;
using testing::jobOf;
using testing::manifestOf;
using State = transfer::TransferJobState;
using Lines = std::vector<std::string>;

const std::string kId(32, 'c');

class SystemBackgroundLeaseTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeBackgroundTaskSystem> system = std::make_shared<FakeBackgroundTaskSystem>();
    SystemIosBackgroundExecution execution{system};
    // One entry per expiry reported to the callback; true means the user cancelled.
    std::vector<bool> expiries;
    std::shared_ptr<IosBackgroundLease> lease;

    transfer::TransferJob job(State state = State::TRANSFERRING, int entries = 3) {
        return jobOf(manifestOf(kId, entries, std::nullopt), state);
    }

    // Stores the new lease in the fixture and returns the background log lines written meanwhile.
    // The lease is null when none was granted.
    Lines begin(const transfer::TransferJob& job) {
        return backgroundLinesOf(
            [&] { lease = execution.begin(job, [this](bool user) { expiries.push_back(user); }); });
    }

    // The pair is total first, then finished. Needs a lease from begin(); the counts are not on
    // the interface, hence the cast to the concrete type.
    std::pair<std::int64_t, std::int64_t> counts() const {
        return std::dynamic_pointer_cast<SystemBackgroundLease>(lease)->counts();
    }
};

TEST_F(SystemBackgroundLeaseTest, anInactiveAppGetsNoLeaseAndNothingIsWritten) {
    system->active = false;
    EXPECT_EQ(begin(job()), Lines{});
    EXPECT_EQ(lease, nullptr);
    EXPECT_TRUE(system->limitedNames.empty());
    EXPECT_TRUE(system->registeredIds.empty());
}

TEST_F(SystemBackgroundLeaseTest, everyCallOffTheMainThreadIsRefused) {
    // The lease is taken while still on the main thread, so that progress() and finish() have
    // something to be called on.
    begin(job());
    system->mainThread = false;
    EXPECT_EQ(failureOf([&] { execution.begin(job(), nullptr); }), "StateError: Check failed.");
    EXPECT_EQ(failureOf([&] { lease->progress(job()); }), "StateError: Check failed.");
    EXPECT_EQ(failureOf([&] { lease->finish(true); }), "StateError: Check failed.");
    // The refused finish(true) must have had no effect: the lease can still continue.
    EXPECT_TRUE(lease->canContinue());
}

TEST_F(SystemBackgroundLeaseTest, beginTakesWhatTheSystemGrants) {
    struct Row {
        const char* name;
        bool grantLimited;
        bool continuedAvailable;
        bool acceptRegistration;
        SubmitResult submit;
        Lines lines;
        // Whether a lease is returned and whether it allows work to continue are separate
        // questions. In "pending request alone" the request was accepted but has not started, so
        // there is a lease that cannot continue yet.
        bool lease;
        bool canContinue;
    };
    const std::vector<Row> rows{
        {"limited and continued",
         true,
         true,
         true,
         {true, 0},
         {"TANDREL_BACKGROUND_LIMITED granted=true", "TANDREL_BACKGROUND_CONTINUED submitted=true code=0"},
         true,
         true},
        {"limited only", true, false, true, {true, 0}, {"TANDREL_BACKGROUND_LIMITED granted=true"}, true, true},
        {"nothing available",
         false,
         false,
         true,
         {true, 0},
         {"TANDREL_BACKGROUND_LIMITED granted=false"},
         false,
         false},
        {"registration refused",
         false,
         true,
         false,
         {true, 0},
         {"TANDREL_BACKGROUND_LIMITED granted=false", "TANDREL_BACKGROUND_CONTINUED registered=false"},
         false,
         false},
        {"submission refused",
         false,
         true,
         true,
         {false, 2},
         {"TANDREL_BACKGROUND_LIMITED granted=false", "TANDREL_BACKGROUND_CONTINUED submitted=false code=2"},
         false,
         false},
        {"pending request alone",
         false,
         true,
         true,
         {true, 0},
         {"TANDREL_BACKGROUND_LIMITED granted=false", "TANDREL_BACKGROUND_CONTINUED submitted=true code=0"},
         true,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        system = std::make_shared<FakeBackgroundTaskSystem>();
        system->grantLimited = row.grantLimited;
        system->continuedAvailable = row.continuedAvailable;
        system->acceptRegistration = row.acceptRegistration;
        system->submitResult = row.submit;
        // A new execution for each row, because the fixture's own still holds the fake it was
        // built with.
        SystemIosBackgroundExecution rowExecution(system);
        const Lines lines = backgroundLinesOf([&] { lease = rowExecution.begin(job(), nullptr); });
        EXPECT_EQ(lines, row.lines);
        ASSERT_EQ(lease != nullptr, row.lease);
        if (lease) {
            EXPECT_EQ(lease->canContinue(), row.canContinue);
        }
        // The limited task is asked for exactly once in every row, also when it is refused.
        EXPECT_EQ(system->limitedNames, Lines{"Tandrel aktarımı"});
    }
}

TEST_F(SystemBackgroundLeaseTest, theContinuedRequestNamesTheJob) {
    begin(job(State::TRANSFERRING, 3));
    ASSERT_EQ(system->requests.size(), 1u);
    const ContinuedRequest& request = system->requests[0];
    EXPECT_EQ(request.title, "Dosyalar gönderiliyor");
    EXPECT_EQ(request.subtitle, "3 öğe");
    EXPECT_TRUE(std::regex_match(
        request.identifier, std::regex("app\\.tandrel\\.transfer\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                       "[0-9A-F]{12}")))
        << request.identifier;
    // The identifier registered must be the very one submitted, as the system matches a launch to
    // its handler by it.
    EXPECT_EQ(system->registeredIds, Lines{request.identifier});

    const auto receive =
        jobOf(manifestOf(kId, 1, std::nullopt), State::TRANSFERRING, 0, 0, transfer::TransferDirection::RECEIVE);
    begin(receive);
    EXPECT_EQ(system->requests.back().title, "Dosyalar alınıyor");
    EXPECT_EQ(system->requests.back().subtitle, "1 öğe");
}

TEST_F(SystemBackgroundLeaseTest, progressCountsBytesWhenKnownElseItems) {
    struct Row {
        const char* name;
        int entries;
        std::optional<std::int64_t> size;
        State state;
        int finished;
        std::pair<std::int64_t, std::int64_t> counts;
    };
    // With a known size the counts are bytes: 4 entries of 10 make 40, and 2 finished make 20.
    // Without a size, or with size zero, they are items. While verifying, the count stays one
    // short of the total (3 of 4, 39 of 40), and only COMPLETED fills it.
    const std::vector<Row> rows{
        {"items half way", 4, std::nullopt, State::TRANSFERRING, 2, {4, 2}},
        {"items while verifying", 4, std::nullopt, State::VERIFYING, 4, {4, 3}},
        {"items completed", 4, std::nullopt, State::COMPLETED, 4, {4, 4}},
        {"known size zero counts items", 2, 0, State::TRANSFERRING, 1, {2, 1}},
        {"bytes half way", 4, 10, State::TRANSFERRING, 2, {40, 20}},
        {"bytes while verifying", 4, 10, State::VERIFYING, 4, {40, 39}},
        {"bytes completed", 4, 10, State::COMPLETED, 4, {40, 40}},
    };
    begin(job());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        lease->progress(jobOf(manifestOf(kId, row.entries, row.size), row.state, row.finished));
        EXPECT_EQ(counts(), row.counts);
    }
}

TEST_F(SystemBackgroundLeaseTest, anAttachedTaskShowsProgressAndEndsTheLimitedTask) {
    begin(job(State::TRANSFERRING, 4));
    // Reported before the task exists; the lease has to remember it, since the task must show 4
    // and 2 as soon as it is launched.
    lease->progress(jobOf(manifestOf(kId, 4, std::nullopt), State::TRANSFERRING, 2));
    std::shared_ptr<testing::FakeContinuedTask> task;
    EXPECT_EQ(backgroundLinesOf([&] { task = system->launch(); }), Lines{"TANDREL_BACKGROUND_CONTINUED granted=true"});
    EXPECT_EQ(task->progress, std::make_pair(std::int64_t{4}, std::int64_t{2}));
    // Once the continued task runs, the limited one is no longer needed and is ended. 101 is the
    // number the fake gave to the first limited task.
    EXPECT_EQ(system->endedLimited, std::vector<BackgroundTaskId>{101});
    EXPECT_TRUE(lease->canContinue());
    EXPECT_TRUE(task->expiration && task->cancellation);

    lease->progress(jobOf(manifestOf(kId, 4, std::nullopt), State::VERIFYING, 4));
    lease->progress(jobOf(manifestOf(kId, 4, std::nullopt), State::TRANSFERRING, 3));
    // The subtitle follows the state, and returns to the item count when the job goes from
    // verifying back to transferring.
    EXPECT_EQ(task->titles, (Lines{"Dosyalar gönderiliyor / Doğrulanıyor", "Dosyalar gönderiliyor / 4 öğe"}));

    EXPECT_EQ(backgroundLinesOf([&] { lease->finish(true); }), Lines{"TANDREL_BACKGROUND_END success=true"});
    EXPECT_EQ(task->completions, std::vector<bool>{true});
    // finish() removes both handlers from the task, so the system has nothing left to call.
    EXPECT_FALSE(task->expiration || task->cancellation);
    EXPECT_FALSE(lease->canContinue());
    // The request was already launched, so there is none to cancel, and the limited task is not
    // ended a second time.
    EXPECT_TRUE(system->cancelledRequests.empty());
    EXPECT_EQ(system->endedLimited.size(), 1u);

    // A second finish writes nothing, and later progress no longer reaches the task.
    EXPECT_EQ(backgroundLinesOf([&] { lease->finish(false); }), Lines{});
    lease->progress(job());
    EXPECT_EQ(task->titles.size(), 2u);
}

TEST_F(SystemBackgroundLeaseTest, expiryTellsTheControllerOnceAndItsFinishEndsEverything) {
    begin(job());
    // The controller's answer to an expiry: finish with false.
    auto held = lease;
    // The callback captures held by reference. It is set to this second lease further down, so the
    // expiry finishes the lease it came from, while that lease is still reporting it.
    lease = execution.begin(job(), [&](bool user) {
        expiries.push_back(user);
        held->finish(false);
    });
    held = lease;
    // Copied so that the same handler can be called again after the lease has ended.
    const auto limitedExpiry = system->limitedExpiration;
    EXPECT_EQ(backgroundLinesOf([&] { limitedExpiry(); }),
              (Lines{"TANDREL_BACKGROUND_EXPIRED user=false", "TANDREL_BACKGROUND_END success=false"}));
    EXPECT_EQ(expiries, std::vector<bool>{false});
    // The continued request was still waiting, so ending the lease cancels it. The limited task
    // ended is 102, the one of the second begin().
    EXPECT_EQ(system->cancelledRequests, Lines{system->requests.back().identifier});
    EXPECT_EQ(system->endedLimited, std::vector<BackgroundTaskId>{102});

    EXPECT_EQ(backgroundLinesOf([&] { limitedExpiry(); }), Lines{});
    EXPECT_EQ(expiries.size(), 1u);
    // Launched after the end: completed at once as failed.
    EXPECT_EQ(system->launch()->completions, std::vector<bool>{false});
}

// Covers the two ways a user's cancel can arrive: through the cancellation handler, or as an
// expiration while the task is marked as cancelled. An expiration without that mark counts as the
// system's own.
TEST_F(SystemBackgroundLeaseTest, theUserCancellingTheTaskExpiresTheLeaseOnTheMainThread) {
    struct Row {
        const char* name;
        bool byCancellation;
        bool progressCancelled;
        std::string line;
    };
    const std::vector<Row> rows{
        {"cancelled in the display", true, false, "TANDREL_BACKGROUND_EXPIRED user=true"},
        {"expired after a cancel", false, true, "TANDREL_BACKGROUND_EXPIRED user=true"},
        {"expired by the system", false, false, "TANDREL_BACKGROUND_EXPIRED user=false"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expiries.clear();
        begin(job());
        auto task = system->launch();
        task->userCancelled = row.progressCancelled;
        // The handlers are called as if from another thread. Nothing may reach the callback until
        // the queued work is run on the main thread.
        system->mainThread = false;
        (row.byCancellation ? task->cancellation : task->expiration)();
        system->mainThread = true;
        EXPECT_EQ(expiries, std::vector<bool>{});
        EXPECT_EQ(backgroundLinesOf([&] { system->runQueued(); }), Lines{row.line});
        // The expected flag is read from the end of the row's log line, so the line and the
        // callback must agree.
        EXPECT_EQ(expiries, std::vector<bool>{row.line.ends_with("true")});
        EXPECT_FALSE(lease->canContinue());
        // Expiry alone does not complete the task; that waits for the controller's finish(false).
        EXPECT_TRUE(task->completions.empty());
        lease->finish(false);
        EXPECT_EQ(task->completions, std::vector<bool>{false});
    }
}

TEST_F(SystemBackgroundLeaseTest, nothingReachesTheControllerAfterFinish) {
    begin(job());
    auto task = system->launch();
    // Copied before finish(), which clears the task's handlers; this stands for a call already on
    // its way.
    const auto expiration = task->expiration;
    lease->finish(true);
    EXPECT_EQ(backgroundLinesOf([&] { expiration(); }), Lines{});
    EXPECT_TRUE(expiries.empty());
}

TEST_F(SystemBackgroundLeaseTest, aLeaseNobodyHoldsIsNotKeptAliveByTheSystem) {
    begin(job());
    // A weak pointer shows whether the handlers given to the system hold the lease. They must not,
    // or it would outlive its last owner.
    std::weak_ptr<IosBackgroundLease> weak = lease;
    lease.reset();
    EXPECT_TRUE(weak.expired());
    // A launch with no lease left is completed at once as failed, and the limited expiry below
    // passes silently.
    EXPECT_EQ(system->launch()->completions, std::vector<bool>{false});
    EXPECT_EQ(backgroundLinesOf([&] { system->limitedExpiration(); }), Lines{});
}

// The text must be logged as data, not used as a format: "%d" stays as it is, and "%%" is not
// reduced to one sign.
TEST_F(SystemBackgroundLeaseTest, aLineWithPercentReachesTheLogUnchanged) {
    EXPECT_EQ(backgroundLinesOf([] { emitBackgroundEvent("TANDREL_BACKGROUND_TEST value=50% %d %%"); }),
              Lines{"TANDREL_BACKGROUND_TEST value=50% %d %%"});
}

// Even a job in the middle of a transfer gets null, so callers have to cope with having no lease.
TEST(NoIosBackgroundExecutionTest, neverGrantsALease) {
    NoIosBackgroundExecution none;
    EXPECT_EQ(none.begin(testing::sendJob(kId, State::TRANSFERRING), nullptr), nullptr);
}

} // namespace
} // namespace tandrel::ios
