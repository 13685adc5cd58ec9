#pragma once

#include "noise/CipherState.h"
#include "session/PairingChallenge.h"
#include "session/SessionConfig.h"
#include "session/TcpSocket.h"
#include "session/VerifiedConnection.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>

// A first connection whose handshake is done and whose code is not yet confirmed. It owns the
// socket until verify hands it to a session or closes it; a holder that never calls verify calls
// close.
//
// verify asks this device's user (the comparison callback) and reads the peer's decision at the
// same time. Each side sends exactly one encrypted confirmation byte (1 accept, 0 reject) as the
// first transport message, nonce 0, before any session message. The first failure of either side
// decides; the failures that its clean-up causes on the other side (a withdrawn prompt, a closed
// socket) are never reported. Whatever fails, the socket is closed.
namespace tandrel::session {

class PendingFirstConnection {
public:
    static constexpr std::int64_t kDefaultConfirmationMs = 60'000;

    PendingFirstConnection(std::unique_ptr<TcpSocket> socket, noise::CipherState sending, noise::CipherState receiving,
                           PairingChallenge challenge, SessionConfig config);
    PendingFirstConnection(const PendingFirstConnection&) = delete;
    PendingFirstConnection& operator=(const PendingFirstConnection&) = delete;
    ~PendingFirstConnection();

    const PairingChallenge& challenge() const noexcept { return challenge_; }

    // At most once per object: a second call fails with StateError "pairing verification already
    // started" and leaves the first alone. Fails with PairingVerificationFailed (LOCAL_REJECTED,
    // REMOTE_REJECTED, TIMED_OUT after confirmationMs on the config's clock), a TransportException,
    // the callback's own failure or CancelledError.
    VerifiedConnection verify(const CodeComparison& compare, std::int64_t confirmationMs = kDefaultConfirmationMs,
                              std::stop_token stop = {});

    // Closes the socket unless a session took it. Idempotent; not for use while verify runs (the
    // stop token given to verify ends that).
    void close();

private:
    void exchange(const CodeComparison& compare, const std::stop_token& limited, std::int64_t deadlineMs);
    void sendDecision(const CodeComparison& compare, const std::stop_token& stop,
                      const std::function<void(std::exception_ptr)>& decided);
    void readDecision(const std::stop_token& stop);
    void closeSocket() noexcept;

    std::unique_ptr<TcpSocket> socket_;
    noise::CipherState sending_;
    noise::CipherState receiving_;
    const PairingChallenge challenge_;
    const SessionConfig config_;
    std::atomic<bool> started_{false};
};

} // namespace tandrel::session
