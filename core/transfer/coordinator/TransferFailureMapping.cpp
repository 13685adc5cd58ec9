/*
 * Turns a captured exception into a job event, or into a yes or no about what it proves. The three
 * public functions rethrow the exception_ptr and let their catch clauses sort it by type, ending
 * in a catch-all. failureEvent asks identityFailure first and then runs its own chain, in which
 * two types go to helpers that read the details of the exception to choose the failure. The
 * pointer must not be null, since rethrowing a null exception_ptr is undefined behaviour.
 */
#include "transfer/coordinator/TransferFailureMapping.h"

#include "runtime/CancelledError.h"
#include "session/PairingVerificationFailed.h"
#include "session/TransportException.h"
#include "transfer/coordinator/ContentPreflightFailed.h"
#include "transfer/stream/RequestTooLarge.h"
#include "transfer/stream/TransferCancelled.h"
#include "transfer/stream/TransferStorageException.h"

#include <algorithm>

namespace tandrel::transfer {

namespace {

TransferFailure preflightFailure(const ContentPreflightFailed& failure) {
    const auto& items = failure.unavailable();
    // One changed item outweighs the others: two revoked items and one changed give
    // SOURCE_CHANGED. With none changed the answer is ACCESS_REVOKED, whatever reasons the items
    // carry.
    const bool changed = std::any_of(items.begin(), items.end(), [](const UnavailableContent& item) {
        return item.reason() == ContentAccessFailure::SOURCE_CHANGED;
    });
    return changed ? TransferFailure::SOURCE_CHANGED : TransferFailure::ACCESS_REVOKED;
}

TransferFailure pairingFailure(const session::PairingVerificationFailed& failure) {
    switch (failure.reason()) {
    case session::PairingVerificationFailure::TIMED_OUT:
        return TransferFailure::TIMED_OUT;
    case session::PairingVerificationFailure::LOCAL_REJECTED:
    case session::PairingVerificationFailure::REMOTE_REJECTED:
        return TransferFailure::IDENTITY_MISMATCH;
    }
    // Reached only by a value outside the enumerators. With no default in the switch, a compiler
    // can still warn here when a reason is added.
    return TransferFailure::IDENTITY_MISMATCH;
}

} // namespace

TransferJobEvent failureEvent(const std::exception_ptr& failure) {
    using Event = TransferJobEvent;
    // No identity failure is a peer's cancel or unreadable content, so this test may come first.
    if (identityFailure(failure)) {
        return Event::Fail{TransferFailure::IDENTITY_MISMATCH};
    }
    try {
        // The first clause that matches wins, so a type must stand above its base class; below it,
        // its clause would never run.
        std::rethrow_exception(failure);
    } catch (const TransferCancelled&) {
        return Event::Cancel{};
    } catch (const ContentPreflightFailed& preflight) {
        return Event::Fail{preflightFailure(preflight)};
    } catch (const session::PairingVerificationFailed& pairing) {
        return Event::Fail{pairingFailure(pairing)};
    } catch (const session::DeviceUpdateRequired&) {
        return Event::Fail{TransferFailure::PROTOCOL_ERROR};
    } catch (const DeviceNotReached&) {
        return Event::Fail{TransferFailure::UNREACHABLE};
    } catch (const FirstConnectionDeclined&) {
        return Event::Fail{TransferFailure::RECEIVING_DISABLED};
    } catch (const RequestTooLarge&) {
        return Event::Fail{TransferFailure::REQUEST_TOO_LARGE};
    } catch (const runtime::CancelledError&) {
        return Event::Pause{TransferPauseReason::BACKGROUND};
    } catch (const session::TransportException&) {
        return Event::Pause{TransferPauseReason::NETWORK};
    } catch (const TransferStorageException& storage) {
        // The storage failure already carries the TransferFailure to report, so it is passed on as
        // it is.
        return Event::Fail{storage.reason()};
    } catch (...) {
        // Everything else, ProtocolViolation and RemoteTransferError among it, is a fault of this
        // run, not of the peer's protocol version.
        return Event::Fail{TransferFailure::IO_ERROR};
    }
}

bool nothingAnswered(const std::exception_ptr& failure) {
    try {
        // Only the outer type counts: a DeviceNotReached that holds a ConnectFailed as its cause
        // gives false.
        std::rethrow_exception(failure);
    } catch (const session::ConnectFailed&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool identityFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const session::TrustRevoked&) {
        return true;
    } catch (const session::DeviceIdentityChanged&) {
        return true;
    } catch (const session::HandshakeRejected&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace tandrel::transfer
