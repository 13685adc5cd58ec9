// Recording approvals against grants over a real trusted session on loopback.
#include "../session/SecuredLink.h"
#include "OpenStoreFixture.h"

#include "session/SecureSession.h"
#include "transfer/stream/ApprovedTransfer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace tandrel::store::testing {
namespace {

using transfer::ApprovedTransfer;
using transfer::TransferDirection;

// Sets up one trusted peer, a secure session bound to that peer's trust in the store, and one
// RECEIVE job for the same peer. Tests build a grant on the session with approval(), pass it to
// approve() and read the stored epoch back.
class ApproveTest : public OpenStoreTest {
protected:
    ApproveTest() : peer_(trustPeer(1)), sessions_(session::testing::sessionPair()) {
        session_ = std::move(sessions_.responder);
        // Hands the session's revocation callback to the store along with the peer, which links
        // the two: forgetting the peer later makes the session fail with TrustRevoked.
        session_->bindTrust([this](std::function<void()> onRevoked) {
            return std::static_pointer_cast<session::TrustBinding>(store().authorize(peer_, std::move(onRevoked)));
        });
        jobId_ = transfers().begin(sampleManifest(), identity(1), TransferDirection::RECEIVE, "/recv").id;
    }

    // The defaults match the job begun in the constructor, so a test changes just the one argument
    // that should cause a refusal.
    ApprovedTransfer approval(TransferDirection direction = TransferDirection::RECEIVE,
                              const transfer::TransferManifest& manifest = sampleManifest(), std::uint8_t remote = 1) {
        // The lambda looks up live_ at each check instead of copying it, so a test can replace
        // live_ after the grant was made.
        return ApprovedTransfer(identity(remote), direction, manifest, "/recv", session_, [this] { return live_(); });
    }

    // A null epoch prints as "-", and the output ends with a newline, hence "-\n" for an
    // unapproved job. No WHERE is needed, as the fixture begins a single job.
    std::string approvalEpoch() const { return shell("SELECT ifnull(approval_epoch, '-') FROM transfer_job;"); }

    Peer peer_;
    session::testing::SessionPair sessions_;
    std::shared_ptr<session::SecureSession> session_;
    std::function<bool()> live_ = [] { return true; };
    std::int64_t jobId_ = 0;
};

TEST_F(ApproveTest, RecordsTheTrustEpochOfTheSessionThatApproved) {
    const auto granted = approval();
    EXPECT_EQ(granted.trustEpoch(), 1);
    transfers().approve(jobId_, granted);
    EXPECT_EQ(approvalEpoch(), "1\n");
}

TEST_F(ApproveTest, RefusesAnApprovalForAnotherJobOrOneNoLongerValidAndWritesNothing) {
    struct Row {
        const char* name;
        std::function<ApprovedTransfer()> grant;
        std::function<bool()> live;
        const char* type;
        const char* message;
    };
    const Row rows[] = {
        {"other direction", [&] { return approval(TransferDirection::SEND); }, [] { return true; }, "StateError",
         "approval does not match transfer job"},
        {"other peer", [&] { return approval(TransferDirection::RECEIVE, sampleManifest(), 2); }, [] { return true; },
         "StateError", "approval does not match transfer job"},
        {"no longer live", [&] { return approval(); }, [] { return false; }, "TransportException",
         "transfer permission is no longer valid"},
        {"other manifest", [&] { return approval(TransferDirection::RECEIVE, otherContent()); }, [] { return true; },
         "TransportException", "transfer permission does not match identity or manifest"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The grant is made before live_ is replaced. In the "no longer live" row it is therefore
        // still valid when made and lapses before approve() looks at it.
        const auto grant = row.grant();
        live_ = row.live;
        expectRefusal([&] { transfers().approve(jobId_, grant); }, row.type, row.message);
        // The rows share one job, so an epoch written by any refused approval would still show
        // here.
        EXPECT_EQ(approvalEpoch(), "-\n");
    }
}

// The grant is checked again after the write: one that lapses meanwhile leaves no epoch behind.
TEST_F(ApproveTest, AnApprovalThatLapsesDuringTheWriteIsRolledBack) {
    const auto grant = approval();
    int checks = 0;
    // The first check raises the count to 1 and passes; the second raises it to 2 and fails. The
    // count of 2 expected below thus means one check before the write and one after it.
    live_ = [&] { return ++checks == 1; };
    expectRefusal([&] { transfers().approve(jobId_, grant); }, "TransportException",
                  "transfer permission is no longer valid");
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(approvalEpoch(), "-\n");
}

TEST_F(ApproveTest, ForgettingThePeerEndsTheSessionAndItsApprovals) {
    const auto grant = approval();
    EXPECT_TRUE(store().forgetPeer(identity(1)));
    expectRefusal([&] { session_->trustedIdentity(); }, "TrustRevoked", "device trust was revoked");
    expectRefusal([&] { transfers().approve(jobId_, grant); }, "TrustRevoked", "device trust was revoked");
    // Even making a new grant fails now, so revocation blocks fresh approvals as well as the one
    // made earlier.
    expectRefusal([&] { approval(); }, "TrustRevoked", "device trust was revoked");
    EXPECT_EQ(approvalEpoch(), "-\n");
}

} // namespace
} // namespace tandrel::store::testing
