/*
 * Names each failure reason and builds the exception's message from that name.
 */
#include "session/PairingVerificationFailed.h"

#include <string>

namespace tandrel::session {

std::string_view pairingVerificationFailureName(PairingVerificationFailure reason) noexcept {
    switch (reason) {
    case PairingVerificationFailure::LOCAL_REJECTED:
        return "LOCAL_REJECTED";
    case PairingVerificationFailure::REMOTE_REJECTED:
        return "REMOTE_REJECTED";
    case PairingVerificationFailure::TIMED_OUT:
        return "TIMED_OUT";
    }
    // Reached only by a value that is none of the enumerators, such as a cast integer; a new
    // reason needs its own case above.
    return "UNKNOWN";
}

PairingVerificationFailed::PairingVerificationFailed(PairingVerificationFailure reason)
    : TransportException("pairing verification failed: " + std::string(pairingVerificationFailureName(reason))),
      reason_(reason) {}

} // namespace tandrel::session
