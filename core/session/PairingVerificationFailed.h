#pragma once

#include "session/TransportException.h"

#include <string_view>

namespace tandrel::session {

// Why the short-code comparison of a first connection failed.
enum class PairingVerificationFailure {
    LOCAL_REJECTED,  // this device's user rejected the code
    REMOTE_REJECTED, // the peer reported that its user rejected the code
    TIMED_OUT,       // the two decisions did not both arrive in time
};

std::string_view pairingVerificationFailureName(PairingVerificationFailure reason) noexcept;

// "pairing verification failed: " + the reason's name.
class PairingVerificationFailed : public TransportException {
public:
    explicit PairingVerificationFailed(PairingVerificationFailure reason);
    std::string_view typeName() const noexcept override { return "PairingVerificationFailed"; }

    PairingVerificationFailure reason() const noexcept { return reason_; }

private:
    PairingVerificationFailure reason_;
};

} // namespace tandrel::session
