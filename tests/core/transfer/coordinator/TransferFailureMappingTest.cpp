/*
 * Checks how an exception that ended a transfer run is turned into the event applied to its job,
 * and which exceptions count as an identity failure. Each case wraps a concrete exception in an
 * exception_ptr, so no connection, disk or clock is involved and the two functions under test get
 * nothing but the failure itself. The first test passes a table of failures to failureEvent and
 * compares the whole event: cancel, pause with a reason, or fail with a reason. The second asks
 * identityFailure the narrower yes-or-no question. The cases share no state, so their order does
 * not matter.
 */
#include "transfer/coordinator/TransferFailureMapping.h"
#include "runtime/CancelledError.h"
#include "runtime/TimeoutError.h"
#include "session/PairingVerificationFailed.h"
#include "session/TransportException.h"
#include "transfer/coordinator/ContentPreflightFailed.h"
#include "transfer/stream/ProtocolViolation.h"
#include "transfer/stream/RemoteTransferError.h"
#include "transfer/stream/RequestTooLarge.h"
#include "transfer/stream/TransferCancelled.h"
#include "transfer/stream/TransferResumeRejected.h"
#include "transfer/stream/TransferStorageException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandrel::transfer {
namespace {

using Event = TransferJobEvent;
using session::PairingVerificationFailure;

// The pointer holds an object of exactly type F, since the argument is taken by value and moved
// in. Pass the concrete exception: one handed over through a reference to its base would be
// sliced, and the mapping would then see only the base type.
template <class F> std::exception_ptr failureOf(F failure) {
    return std::make_exception_ptr(std::move(failure));
}

// Builds one unavailable item per reason, in the order given, with ids from the position: two
// reasons give item0 and item1. Repeated reasons therefore still get distinct ids.
std::vector<UnavailableContent> items(std::vector<ContentAccessFailure> reasons) {
    std::vector<UnavailableContent> list;
    for (std::size_t i = 0; i < reasons.size(); ++i) {
        list.emplace_back("item" + std::to_string(i), reasons[i]);
    }
    return list;
}

TEST(TransferFailureMappingTest, EachFailureEndsItsJobWithOneEvent) {
    struct Row {
        std::string name;
        std::exception_ptr failure;
        Event expected;
    };
    const auto fail = [](TransferFailure reason) { return Event(Event::Fail{reason}); };
    const auto pause = [](TransferPauseReason reason) { return Event(Event::Pause{reason}); };
    // A preflight failure carries several reasons but yields one event, so the rows fix the
    // precedence: SOURCE_CHANGED wins even when listed second, after ACCESS_REVOKED, while a mix
    // without it, or an empty list, gives ACCESS_REVOKED. Errors reported by the peer depend on
    // the exception type: RemoteError pauses for the network, RemoteTransferError fails with
    // IO_ERROR. The last row shows that an exception from outside the project still ends the job,
    // as IO_ERROR.
    const std::vector<Row> rows{
        {"peer cancelled", failureOf(TransferCancelled()), Event::Cancel{}},
        {"content changed among revoked",
         failureOf(ContentPreflightFailed(
             items({ContentAccessFailure::ACCESS_REVOKED, ContentAccessFailure::SOURCE_CHANGED}))),
         fail(TransferFailure::SOURCE_CHANGED)},
        {"content gone or unreadable",
         failureOf(ContentPreflightFailed(items({ContentAccessFailure::UNAVAILABLE, ContentAccessFailure::IO_ERROR,
                                                 ContentAccessFailure::ACCESS_REVOKED}))),
         fail(TransferFailure::ACCESS_REVOKED)},
        {"empty preflight list", failureOf(ContentPreflightFailed({})), fail(TransferFailure::ACCESS_REVOKED)},
        {"trust revoked", failureOf(session::TrustRevoked()), fail(TransferFailure::IDENTITY_MISMATCH)},
        {"identity changed", failureOf(session::DeviceIdentityChanged()), fail(TransferFailure::IDENTITY_MISMATCH)},
        {"handshake rejected", failureOf(session::HandshakeRejected()), fail(TransferFailure::IDENTITY_MISMATCH)},
        {"code timed out", failureOf(session::PairingVerificationFailed(PairingVerificationFailure::TIMED_OUT)),
         fail(TransferFailure::TIMED_OUT)},
        {"code rejected here",
         failureOf(session::PairingVerificationFailed(PairingVerificationFailure::LOCAL_REJECTED)),
         fail(TransferFailure::IDENTITY_MISMATCH)},
        {"code rejected there",
         failureOf(session::PairingVerificationFailed(PairingVerificationFailure::REMOTE_REJECTED)),
         fail(TransferFailure::IDENTITY_MISMATCH)},
        {"device too old", failureOf(session::DeviceUpdateRequired()), fail(TransferFailure::PROTOCOL_ERROR)},
        {"request no message carries", failureOf(RequestTooLarge()), fail(TransferFailure::REQUEST_TOO_LARGE)},
        {"run cancelled", failureOf(runtime::CancelledError()), pause(TransferPauseReason::BACKGROUND)},
        {"end of stream", failureOf(session::EndOfStream(3)), pause(TransferPauseReason::NETWORK)},
        {"remote error", failureOf(session::RemoteError(wire::ErrorCode::PROTOCOL_ERROR)),
         pause(TransferPauseReason::NETWORK)},
        {"not discovered", failureOf(session::DeviceUnavailable()), pause(TransferPauseReason::NETWORK)},
        {"resume refused", failureOf(TransferResumeRejected(TransferRejection::BUSY)),
         pause(TransferPauseReason::NETWORK)},
        {"plain transport failure", failureOf(session::TransportException("connection reset")),
         pause(TransferPauseReason::NETWORK)},
        {"volume full", failureOf(TransferStorageException(TransferFailure::NO_SPACE, "volume is full")),
         fail(TransferFailure::NO_SPACE)},
        {"storage corrupt", failureOf(TransferStorageException(TransferFailure::CORRUPT, "stored data differs")),
         fail(TransferFailure::CORRUPT)},
        {"local protocol violation", failureOf(ProtocolViolation("chunk out of order")),
         fail(TransferFailure::IO_ERROR)},
        {"peer's error in the data phase", failureOf(RemoteTransferError(wire::ErrorCode::TOO_LARGE)),
         fail(TransferFailure::IO_ERROR)},
        {"refused transition", failureOf(runtime::StateError("unexpected transfer state: PAUSED")),
         fail(TransferFailure::IO_ERROR)},
        {"time limit", failureOf(runtime::TimeoutError()), fail(TransferFailure::IO_ERROR)},
        {"foreign exception", failureOf(std::runtime_error("boom")), fail(TransferFailure::IO_ERROR)},
    };
    // A mismatch does not stop the loop, so one run reports every wrong row, each under its name.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(failureEvent(row.failure), row.expected);
    }
}

// A true answer is not the same as failureEvent giving a failure: TimeoutError fails a job with
// IO_ERROR in the table above, yet is no identity failure here. DeviceUnavailable, which only
// pauses a job, is none either.
TEST(TransferFailureMappingTest, OnlyAProvedWrongIdentityFailsAResumeRequest) {
    EXPECT_TRUE(identityFailure(failureOf(session::TrustRevoked())));
    EXPECT_TRUE(identityFailure(failureOf(session::DeviceIdentityChanged())));
    EXPECT_TRUE(identityFailure(failureOf(session::HandshakeRejected())));
    EXPECT_FALSE(identityFailure(failureOf(session::DeviceUnavailable())));
    EXPECT_FALSE(identityFailure(failureOf(TransferResumeRejected(TransferRejection::DECLINED))));
    EXPECT_FALSE(identityFailure(failureOf(runtime::TimeoutError())));
}

} // namespace
} // namespace tandrel::transfer
