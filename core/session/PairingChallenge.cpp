/*
 * Gives a challenge its text form from the remote identity alone; the stream operator reuses it.
 */
#include "session/PairingChallenge.h"

namespace tandrel::session {

std::string PairingChallenge::toString() const {
    return "PairingChallenge(remote=" + remoteIdentity_.toString() + ")";
}

std::ostream& operator<<(std::ostream& out, const PairingChallenge& challenge) {
    return out << challenge.toString();
}

} // namespace tandrel::session
