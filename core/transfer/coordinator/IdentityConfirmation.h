#pragma once

#include "runtime/OneShot.h"
#include "session/PairingChallenge.h"

#include <string>

namespace tandrel::transfer {

// A short-code comparison put before the user: the prompt's id ("pair:" + a fresh id for a device
// that pairs with this one, the job id for a send that pairs), the code with the remote identity,
// and the name shown for the other device. The first decision counts; later ones change nothing.
class IdentityConfirmation final {
public:
    IdentityConfirmation(std::string id, session::PairingChallenge challenge, std::string deviceName)
        : id_(std::move(id)), challenge_(std::move(challenge)), deviceName_(std::move(deviceName)) {}
    IdentityConfirmation(const IdentityConfirmation&) = delete;
    IdentityConfirmation& operator=(const IdentityConfirmation&) = delete;

    const std::string& id() const noexcept { return id_; }
    const session::PairingChallenge& challenge() const noexcept { return challenge_; }
    const std::string& deviceName() const noexcept { return deviceName_; }

    // Returns whether this call made the decision.
    bool decide(bool accepted) { return decision_.complete(accepted); }
    runtime::OneShot<bool>& decision() noexcept { return decision_; }

private:
    std::string id_;
    session::PairingChallenge challenge_;
    std::string deviceName_;
    runtime::OneShot<bool> decision_;
};

} // namespace tandrel::transfer
