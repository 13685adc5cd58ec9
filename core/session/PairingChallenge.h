#pragma once

#include "device/DeviceIdentity.h"

#include <functional>
#include <ostream>
#include <stop_token>
#include <string>

namespace tandrel::session {

// What a user is shown during a first connection: the short code to compare with the other
// screen and the key the peer proved in the handshake.
class PairingChallenge {
public:
    PairingChallenge(std::string code, device::DeviceIdentity remoteIdentity)
        : code_(std::move(code)), remoteIdentity_(remoteIdentity) {}

    const std::string& code() const noexcept { return code_; }
    const device::DeviceIdentity& remoteIdentity() const noexcept { return remoteIdentity_; }

    bool operator==(const PairingChallenge& other) const = default;

    // "PairingChallenge(remote=DeviceIdentity(..))": the code stays on the screen, out of logs.
    std::string toString() const;

private:
    std::string code_;
    device::DeviceIdentity remoteIdentity_;
};

std::ostream& operator<<(std::ostream& out, const PairingChallenge& challenge);

// Puts the code before the user and waits for the answer: true when the user confirmed that both
// screens show the same code, false when the user rejected it. A triggered stop token withdraws
// the prompt; the callback then throws (CancelledError) or returns, and its answer is ignored.
using CodeComparison = std::function<bool(const PairingChallenge& challenge, std::stop_token stop)>;

} // namespace tandrel::session
