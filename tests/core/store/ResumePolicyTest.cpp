/*
 * Checks what the store answers when a peer offers a transfer again, and what becomes of
 * unfinished work after a restart. The resume tests put a receive straight into a chosen state,
 * then ask three questions about a manifest: is it rejected, where does it go, may it continue.
 * The answers depend on the sender, the exact manifest, the state with its pause reason, and
 * whether the approval belongs to the peer's current trust epoch. The recovery test writes jobs
 * and drafts at clock 100, recovers at 200 and reads the rows back, so the timestamp tells which
 * were touched.
 */
#include "OpenStoreFixture.h"

#include "transfer/model/TransferJobEvent.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tandrel::store::testing {
namespace {

using transfer::TransferDirection;
using transfer::TransferJobState;
using transfer::TransferPauseReason;
using transfer::TransferRejection;

// One entry of 4 bytes with only the id varying, so two calls with the same id give equal
// manifests. The tests rely on that: they store a receive with one and ask about it with another.
transfer::TransferManifest manifestWithId(const std::string& transferId) {
    return transfer::TransferManifest(transferId, {"e1"}, {transfer::test::file("e1", "a.txt", 4)});
}

// Each test starts with peer 1 trusted at epoch 1, so an approval stored with epoch 1 is current
// until that peer is forgotten.
class ResumePolicyTest : public OpenStoreTest {
protected:
    ResumePolicyTest() { trustPeer(1); }

    // A receive from peer 1 in the given state, approved at `approvalEpoch` when given.
    void storeReceive(const std::string& transferId, TransferJobState state,
                      std::optional<TransferPauseReason> reason = std::nullopt,
                      std::optional<std::int64_t> approvalEpoch = std::nullopt) {
        // The root is built from the id, so a destination answer shows which job it came from: t1
        // gives /root-t1.
        const auto id =
            transfers()
                .begin(manifestWithId(transferId), identity(1), TransferDirection::RECEIVE, "/root-" + transferId)
                .id;
        transfers().state(id, state, reason);
        // Set by direct SQL once the job exists, because the update needs its row id. Without a
        // value the column stays as the calls above left it, which is how an unapproved receive is
        // made.
        if (approvalEpoch) {
            shell("UPDATE transfer_job SET approval_epoch = " + std::to_string(*approvalEpoch) +
                  " WHERE id = " + std::to_string(id) + ";");
        }
    }
};

// The answers per stored receive job, for a trusted sender at trust epoch 3.
TEST_F(ResumePolicyTest, AnswersFromTheStoredReceive) {
    // Forgetting and trusting again moves the peer from epoch 1 to 3, so approvals at 1 are stale
    // although the peer is trusted.
    store().forgetPeer(identity(1));
    trustPeer(1);
    struct Row {
        // Serves as transfer id, trace label and end of the root path. It must be unique in the
        // table, since the rows share one store.
        const char* id;
        std::optional<TransferJobState> state; // none: nothing stored
        std::optional<TransferPauseReason> reason;
        std::optional<std::int64_t> approvalEpoch;
        // Empty means no refusal, which is not yet leave to resume: the queued row has no
        // rejection and still cannot resume.
        std::optional<TransferRejection> rejection;
        bool hasDestination;
        bool canResume;
    };
    using S = TransferJobState;
    using R = TransferPauseReason;
    const auto declined = TransferRejection::DECLINED;
    const auto busy = TransferRejection::BUSY;
    // Resuming takes both a suitable state and an approval at epoch 3. The last three rows have
    // states that resume further up and fail on the approval alone.
    const Row rows[] = {
        {"none", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false},
        {"cancelled", S::CANCELLED, std::nullopt, 3, declined, true, false},
        {"failed", S::FAILED, std::nullopt, 3, declined, true, false},
        {"rejected", S::REJECTED, std::nullopt, 3, declined, true, false},
        {"paused by the user", S::PAUSED, R::USER, 3, busy, true, false},
        {"paused by a restart", S::PAUSED, R::PROCESS_RESTART, 3, busy, true, false},
        {"paused in the background", S::PAUSED, R::BACKGROUND, 3, std::nullopt, true, true},
        {"paused by the network", S::PAUSED, R::NETWORK, 3, std::nullopt, true, true},
        {"connecting", S::CONNECTING, std::nullopt, 3, std::nullopt, true, true},
        {"transferring", S::TRANSFERRING, std::nullopt, 3, std::nullopt, true, true},
        {"verifying", S::VERIFYING, std::nullopt, 3, std::nullopt, true, true},
        {"completed", S::COMPLETED, std::nullopt, 3, std::nullopt, true, true},
        {"queued", S::QUEUED, std::nullopt, 3, std::nullopt, true, false},
        {"awaiting verification", S::AWAITING_VERIFICATION, std::nullopt, 3, std::nullopt, true, false},
        {"awaiting acceptance", S::AWAITING_ACCEPTANCE, std::nullopt, 3, std::nullopt, true, false},
        {"never approved", S::TRANSFERRING, std::nullopt, std::nullopt, std::nullopt, true, false},
        {"approved before the peer was forgotten", S::COMPLETED, std::nullopt, 1, std::nullopt, true, false},
        {"paused in the background before", S::PAUSED, R::BACKGROUND, 1, std::nullopt, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        if (row.state) {
            storeReceive(row.id, *row.state, row.reason, row.approvalEpoch);
        }
        const auto manifest = manifestWithId(row.id);
        EXPECT_EQ(transfers().rejection(identity(1), manifest), row.rejection);
        // A stored receive keeps its destination even when it is declined: the cancelled row still
        // gives /root-cancelled.
        EXPECT_EQ(transfers().destination(identity(1), manifest),
                  row.hasDestination ? std::optional<std::string>("/root-" + std::string(row.id)) : std::nullopt);
        EXPECT_EQ(transfers().canResume(identity(1), manifest), row.canResume);
    }
}

// The id alone does not identify a transfer. With a.txt at 5 bytes instead of 4 the manifest
// differs from the stored one, and the offer is declined rather than treated as unknown.
TEST_F(ResumePolicyTest, AnotherManifestUnderAKnownIdIsDeclinedEvenWhileRunning) {
    storeReceive("t1", TransferJobState::TRANSFERRING, std::nullopt, 1);
    const auto other =
        transfer::TransferManifest("t1", {"e1"}, {transfer::test::file("e1", "a.txt", 5)}); // another size
    EXPECT_EQ(transfers().rejection(identity(1), other), TransferRejection::DECLINED);
    EXPECT_EQ(transfers().destination(identity(1), other), std::nullopt);
    EXPECT_FALSE(transfers().canResume(identity(1), other));
    // The original manifest still resumes, so asking about the other one did not disturb the
    // stored job.
    EXPECT_TRUE(transfers().canResume(identity(1), manifestWithId("t1")));
}

TEST_F(ResumePolicyTest, OnlyATrustedSenderResumesAndOnlyItsOwnReceive) {
    storeReceive("t1", TransferJobState::TRANSFERRING, std::nullopt, 1);
    // Peer 2 is trusted as well, so the refusal below comes from the job belonging to peer 1 and
    // not from missing trust.
    trustPeer(2);
    EXPECT_FALSE(transfers().canResume(identity(2), manifestWithId("t1")));
    EXPECT_EQ(transfers().destination(identity(2), manifestWithId("t1")), std::nullopt);
    // For peer 2 the id counts as unknown, not as a conflict: the answer is the same as for a
    // transfer that was never stored.
    EXPECT_EQ(transfers().rejection(identity(2), manifestWithId("t1")), std::nullopt);

    // With the same setup the test above gets a yes while the peer is trusted; forgetting it is
    // enough to turn that into a no.
    store().forgetPeer(identity(1));
    EXPECT_FALSE(transfers().canResume(identity(1), manifestWithId("t1")));
}

class RecoveryTest : public OpenStoreTest {};

// After a restart nothing looks as if it were still running: live jobs and drafts wait, paused
// for PROCESS_RESTART, for a manual resume; the rest keep their state, reason and time.
TEST_F(RecoveryTest, PausesEveryLiveJobAndDraftForTheRestart) {
    trustPeer(1);
    struct Row {
        const char* id;
        TransferJobState state;
        std::optional<TransferPauseReason> reason;
        // True where recovery must rewrite the row. paused-restart is false because it already has
        // the target state and reason, so its time stays 100.
        bool recovered;
    };
    using S = TransferJobState;
    using R = TransferPauseReason;
    const Row jobRows[] = {
        {"queued", S::QUEUED, std::nullopt, true},
        {"connecting", S::CONNECTING, std::nullopt, true},
        {"awaiting-verification", S::AWAITING_VERIFICATION, std::nullopt, true},
        {"awaiting-acceptance", S::AWAITING_ACCEPTANCE, std::nullopt, true},
        {"transferring", S::TRANSFERRING, std::nullopt, true},
        {"verifying", S::VERIFYING, std::nullopt, true},
        {"paused-background", S::PAUSED, R::BACKGROUND, true},
        {"paused-network", S::PAUSED, R::NETWORK, true},
        {"paused-user", S::PAUSED, R::USER, false},
        {"paused-restart", S::PAUSED, R::PROCESS_RESTART, false},
        {"completed", S::COMPLETED, std::nullopt, false},
        {"rejected", S::REJECTED, std::nullopt, false},
        {"failed", S::FAILED, std::nullopt, false},
        {"cancelled", S::CANCELLED, std::nullopt, false},
    };
    const Row draftRows[] = {
        {"d-queued", S::QUEUED, std::nullopt, true},
        {"d-connecting", S::CONNECTING, std::nullopt, true},
        {"d-awaiting-verification", S::AWAITING_VERIFICATION, std::nullopt, true},
        {"d-paused-background", S::PAUSED, R::BACKGROUND, true},
        {"d-paused-network", S::PAUSED, R::NETWORK, true},
        {"d-paused-user", S::PAUSED, R::USER, false},
        {"d-failed", S::FAILED, std::nullopt, false},
        {"d-cancelled", S::CANCELLED, std::nullopt, false},
    };
    now_ = 100;
    for (const auto& row : jobRows) {
        const auto id = transfers().begin(manifestWithId(row.id), identity(1), TransferDirection::RECEIVE, "/recv").id;
        // Each job gets a failure, even the completed one, so the check at the end of the loop
        // below can show that recovery leaves this column alone.
        transfers().state(id, row.state, row.reason, std::nullopt, transfer::TransferFailure::IO_ERROR);
    }
    // Approved by their user: a receive that never was ends instead (RestartTest).
    shell("UPDATE transfer_job SET approval_epoch = 1;");
    for (const auto& row : draftRows) {
        const auto manifest = manifestWithId(row.id);
        transfers().saveDraft(transfer::SelectedContent(manifest, {{"e1", transfer::ContentReference("token")}}),
                              device::ConnectionTarget::Nearby("mdns:0123456789abcdef0123456789abcdef"), "Salon");
        // The draft is saved first, so that there is a row to update. Restoring a job directly in
        // the wanted state avoids walking it there event by event.
        transfers().draftState(transfer::TransferJob::restore(manifest, TransferDirection::SEND, std::nullopt,
                                                              row.state, row.reason, {}, std::nullopt, std::nullopt));
    }

    now_ = 200;
    transfers().recoverInterrupted();

    for (const auto& row : jobRows) {
        SCOPED_TRACE(row.id);
        const auto job = transfers().find(identity(1), TransferDirection::RECEIVE, row.id);
        // A missing row ends the test here, since the checks below dereference the job.
        ASSERT_TRUE(job);
        if (row.recovered) {
            EXPECT_EQ(job->state, "PAUSED");
            EXPECT_EQ(job->pause_reason, "PROCESS_RESTART");
            EXPECT_EQ(job->updated_at, 200);
            // Rebuilding the job shows that the stored reason also governs behaviour. A transition
            // returns its result and leaves this object alone, so both resumes start from the same
            // paused job.
            const auto rebuilt = transfers().job(job->id);
            expectRefusal([&] { rebuilt.transition(transfer::TransferJobEvent::Resume{true}); }, "StateError",
                          "transfer requires manual resume");
            EXPECT_EQ(rebuilt.transition(transfer::TransferJobEvent::Resume{false}).state(), S::CONNECTING);
        } else {
            EXPECT_EQ(job->state, transfer::nameOf(row.state));
            EXPECT_EQ(job->pause_reason,
                      row.reason ? std::optional<std::string>(transfer::nameOf(*row.reason)) : std::nullopt);
            EXPECT_EQ(job->updated_at, 100);
        }
        EXPECT_EQ(job->failure, "IO_ERROR");
    }
    for (const auto& row : draftRows) {
        SCOPED_TRACE(row.id);
        // The shell puts a bar between columns and a newline after the row. d-paused-user
        // therefore expects PAUSED|USER|100, while d-queued expects PAUSED|PROCESS_RESTART|200.
        const std::string expected =
            row.recovered ? "PAUSED|PROCESS_RESTART|200\n"
                          : std::string(transfer::nameOf(row.state)) + "|" +
                                (row.reason ? std::string(transfer::nameOf(*row.reason)) : "-") + "|100\n";
        EXPECT_EQ(
            shell("SELECT state, ifnull(pause_reason, '-'), updated_at FROM transfer_draft WHERE transfer_id = '" +
                  std::string(row.id) + "';"),
            expected);
    }
}

} // namespace
} // namespace tandrel::store::testing
