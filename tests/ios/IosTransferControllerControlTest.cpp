/*
 * Drives a sending and a receiving controller through pause, resume, cancel and going to the
 * background, and checks that both sides agree on the outcome. `heldSend()` starts a transfer
 * whose reader holds back an entry, which keeps it unfinished while a test acts on it. `release()`
 * lets the entry go on, and where it stands relative to a wait decides what the sender can know by
 * then. In the returned ids, `first` names the sender's job and `second` the receiver's.
 */
#include "GeneralStacks.h"

#include "transfer/model/EnumNames.h"
#include "ui/TransferTexts.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tandrel::ios::testing {
namespace {

using transfer::TransferJobState;

using GeneralControl = GeneralPair;

// Maps each file below `root` to its inode. Equal digests would not tell a kept file from one
// received again, while a file created anew beside the old one has another inode.
std::map<std::string, ino_t> inodesBelow(const std::filesystem::path& root) {
    std::map<std::string, ino_t> inodes;
    for (const auto& [path, digest] : digestsBelow(root)) {
        struct stat status {};
        ::stat((root / path).c_str(), &status);
        inodes[path] = status.st_ino;
    }
    return inodes;
}

// Both sides show the transfer in `state`; else says where each side stands.
::testing::AssertionResult both(GeneralPair& t, const std::pair<std::string, std::string>& ids,
                                TransferJobState state) {
    // Both jobs are checked in the same pass, so one side reaching `state` and leaving it before
    // the other arrives does not count.
    if (pumpUntil(
            [&] { return hasState(t.sender.job(ids.first), state) && hasState(t.receiver.job(ids.second), state); })) {
        return ::testing::AssertionSuccess();
    }
    // A job that is not there reads as "none", so a failed wait can still be reported without
    // reading an empty optional.
    const auto name = [](const std::optional<transfer::TransferJob>& job) {
        return job ? std::string(transfer::nameOf(job->state())) : std::string("none");
    };
    return ::testing::AssertionFailure() << "sender " << name(t.sender.job(ids.first)) << ", receiver "
                                         << name(t.receiver.job(ids.second)) << ", errors "
                                         << t.sender.state().error.value_or("-") << " / "
                                         << t.receiver.state().error.value_or("-");
}

// Each side resumes what it paused; a receiver cannot resume what the sender's user paused.
TEST_F(GeneralControl, EitherSidePausesAndResumes) {
    struct Row {
        const char* name;
        bool senderPauses;
        bool senderResumes;
        // Without a value, the resume must carry the transfer to COMPLETED; with one, it is the
        // error the receiver must show while the sender stays paused.
        std::optional<std::string> refusal;
    };
    const Row rows[] = {
        {"sender pauses and resumes", true, true, std::nullopt},
        {"receiver pauses and resumes", false, false, std::nullopt},
        {"receiver asks to resume the sender's pause", true, false,
         std::string(ui::resumeRejectionMessage(transfer::TransferRejection::DECLINED))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An error left from before could satisfy the wait for the refusal too early.
        receiver.controller->dismissError();
        const auto ids = heldSend();
        // The sender learns of the receiver's pause once its held entry goes on.
        if (row.senderPauses) {
            sender.controller->pause(ids.first);
            // The wait comes before the release here, because a pause by the sender reaches both
            // sides while the entry is still held.
            ASSERT_TRUE(both(*this, ids, TransferJobState::PAUSED));
            sender.reader->release();
        } else {
            receiver.controller->pause(ids.second);
            // The release has to come before the wait: with the entry still held, the sender would
            // not learn of the pause and `both` would run out of time.
            sender.reader->release();
            ASSERT_TRUE(both(*this, ids, TransferJobState::PAUSED));
        }
        ::testing::internal::CaptureStdout();
        (row.senderResumes ? sender : receiver).controller->resume(row.senderResumes ? ids.first : ids.second);
        // Output is captured from before the resume, so a line printed during the call is caught
        // too. Each way out of the row has to end the capture before the next row begins one.
        if (!row.refusal) {
            ASSERT_TRUE(both(*this, ids, TransferJobState::COMPLETED));
            ::testing::internal::GetCapturedStdout();
            continue;
        }
        ASSERT_TRUE(receiver.waitFor([&](const auto& s) { return s.error == row.refusal; }));
        EXPECT_EQ(splitLines(::testing::internal::GetCapturedStdout()),
                  std::vector<std::string>{"TANDREL_GENERAL_ERROR detail=TransferResumeRejected"});
        EXPECT_EQ(receiver.state().error, row.refusal);
        EXPECT_EQ(sender.job(ids.first)->state(), TransferJobState::PAUSED);
        // A refused resume leaves the job paused, so it is cancelled here rather than left open.
        sender.controller->cancel(ids.first);
        ASSERT_TRUE(
            sender.waitFor([&](const auto&) { return hasState(sender.job(ids.first), TransferJobState::CANCELLED); }));
    }
}

TEST_F(GeneralControl, EitherSideCancels) {
    for (const bool bySender : {true, false}) {
        SCOPED_TRACE(bySender ? "sender cancels" : "receiver cancels");
        const auto ids = heldSend();
        if (bySender) {
            sender.controller->cancel(ids.first);
            // The sender's own cancel must take effect while its reader is still held, so this
            // wait precedes the release.
            ASSERT_TRUE(sender.waitFor(
                [&](const auto&) { return hasState(sender.job(ids.first), TransferJobState::CANCELLED); }));
            sender.reader->release();
        } else {
            // The sender learns of the receiver's cancel once its held entry goes on.
            receiver.controller->cancel(ids.second);
            sender.reader->release();
        }
        ASSERT_TRUE(both(*this, ids, TransferJobState::CANCELLED));
    }
}

// Going away without a lease keeps what was verified: the next start sends only the rest.
TEST_F(GeneralControl, BackgroundWithoutLeaseCheckpointsAndTheNextStartResumes) {
    const auto published = receiver.discovery->published().value();
    // The sender is told where the receiver listens, on loopback at its published port, before the
    // transfer starts.
    sender.discovery->sees(device::DiscoveredDevice("mdns:" + published.identityHint(), published,
                                                    {device::DeviceEndpoint("127.0.0.1", published.port())}));
    const auto ids = heldSend();
    sender.controller->background();
    // The sender must be paused and no longer ready while the reader still holds the entry, so
    // going to the background does not wait for it.
    ASSERT_TRUE(sender.waitFor(
        [&](const auto& s) { return !s.ready && hasState(sender.job(ids.first), TransferJobState::PAUSED); }));
    EXPECT_EQ(sender.job(ids.first)->pauseReason(), transfer::TransferPauseReason::BACKGROUND);
    EXPECT_EQ(sender.discovery->published(), std::nullopt);

    sender.reader->release();
    ASSERT_TRUE(
        receiver.waitFor([&](const auto&) { return hasState(receiver.job(ids.second), TransferJobState::PAUSED); }));
    // The entry verified before the break stays as it was received.
    const auto before = inodesBelow(receiver.receiveFolder());
    // Exactly one file proves that the break fell between entries, and makes `before.begin()`
    // valid below.
    ASSERT_EQ(before.size(), 1U);
    ASSERT_TRUE(sender.started());
    // Nothing calls `resume` here: starting the sender again is enough to complete the same two
    // jobs.
    ASSERT_TRUE(both(*this, ids, TransferJobState::COMPLETED));
    const auto after = inodesBelow(receiver.receiveFolder());
    EXPECT_EQ(after.size(), 2U);
    // The second file is new, but the first must keep its inode; `at` throws if its path is gone.
    EXPECT_EQ(after.at(before.begin()->first), before.begin()->second);
}

} // namespace
} // namespace tandrel::ios::testing
