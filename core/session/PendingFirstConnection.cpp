#include "session/PendingFirstConnection.h"

#include "noise/NoiseException.h"
#include "runtime/CancelledError.h"
#include "runtime/Timeout.h"
#include "runtime/TimeoutError.h"
#include "session/NoiseFrame.h"
#include "session/PairingVerificationFailed.h"
#include "session/TcpArguments.h"
#include "session/TransportException.h"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace tandrel::session {
namespace {

constexpr std::uint8_t kAccept = 1;
constexpr std::uint8_t kReject = 0;
// One plaintext byte and the 16-byte tag.
constexpr std::size_t kConfirmationFrameSize = 1 + noise::CipherState::kTagSize;

// The first failure of the two sides of the exchange; later ones are consequences of it.
class FirstFailure {
public:
    void record(std::exception_ptr failure) {
        std::lock_guard lock(mutex_);
        if (!failure_) {
            failure_ = std::move(failure);
        }
    }
    std::exception_ptr get() const {
        std::lock_guard lock(mutex_);
        return failure_;
    }

private:
    mutable std::mutex mutex_;
    std::exception_ptr failure_;
};

} // namespace

PendingFirstConnection::PendingFirstConnection(std::unique_ptr<TcpSocket> socket, noise::CipherState sending,
                                               noise::CipherState receiving, PairingChallenge challenge,
                                               SessionConfig config)
    : socket_(std::move(socket)), sending_(std::move(sending)), receiving_(std::move(receiving)),
      challenge_(std::move(challenge)), config_(std::move(config)) {}

PendingFirstConnection::~PendingFirstConnection() {
    closeSocket();
}

VerifiedConnection PendingFirstConnection::verify(const CodeComparison& compare, std::int64_t confirmationMs,
                                                  std::stop_token stop) {
    if (started_.exchange(true)) {
        throw runtime::StateError("pairing verification already started");
    }
    try {
        checkTimeout(confirmationMs);
        // The read of the peer's byte outlasts the decision window by one handshake step.
        socket_->setReadTimeout(std::min(confirmationMs + config_.handshakeMs(), kMaxTimeoutMs));
        const std::int64_t deadlineMs = config_.clock().deadlineAfter(confirmationMs);
        runtime::withTimeout(config_.clock(), confirmationMs, std::move(stop),
                             [&](std::stop_token limited) { exchange(compare, limited, deadlineMs); });
    } catch (const runtime::TimeoutError&) {
        closeSocket();
        throw PairingVerificationFailed(PairingVerificationFailure::TIMED_OUT);
    } catch (...) {
        closeSocket();
        throw;
    }
    auto session = std::make_unique<SecureSession>(std::move(socket_), std::move(sending_), std::move(receiving_),
                                                   config_, false, SecureSession::kTransferProtocolVersion);
    session->startKeepAlive();
    return {std::move(session), challenge_.remoteIdentity()};
}

void PendingFirstConnection::close() {
    if (socket_) {
        socket_->close();
    }
}

void PendingFirstConnection::exchange(const CodeComparison& compare, const std::stop_token& limited,
                                      std::int64_t deadlineMs) {
    const auto windowClosed = [&] { return config_.clock().nowMs() >= deadlineMs; };
    std::stop_source abandon;
    std::atomic<bool> completed{false};
    std::atomic<bool> guardClosed{false};
    // A side ended by the abandonment rather than by its own outcome.
    std::atomic<bool> interrupted{false};
    // Ends a blocked read or write, and the peer's wait, once the exchange is abandoned.
    std::optional<std::stop_callback<std::function<void()>>> guard;
    guard.emplace(abandon.get_token(), std::function<void()>([&] {
                      if (!completed.load()) {
                          guardClosed.store(true);
                          closeSocket();
                      }
                  }));
    const std::stop_callback forward(limited, [&] { abandon.request_stop(); });

    FirstFailure outcome;
    const auto side = [&](const std::function<void(const std::stop_token&)>& body) {
        const auto token = abandon.get_token();
        try {
            body(token);
        } catch (...) {
            // A side stopped by the other side's failure, the time limit or the caller reports
            // nothing of its own; nor does one that fails once the window has closed (the peer's
            // own time-out closing the connection), whichever thread saw the time first.
            if (token.stop_requested() || windowClosed()) {
                interrupted.store(true);
                abandon.request_stop();
                return;
            }
            outcome.record(std::current_exception());
            abandon.request_stop();
        }
    };
    {
        std::jthread remote([&] { side([this](const std::stop_token& token) { readDecision(token); }); });
        side([&](const std::stop_token& token) {
            sendDecision(compare, token, [&](std::exception_ptr rejection) { outcome.record(rejection); });
        });
    }
    if (const auto failure = outcome.get()) {
        std::rethrow_exception(failure);
    }
    completed.store(true);
    guard.reset();
    // A stop that another thread is still delivering may not have reached the guard yet, so an
    // interrupted side counts as well as a closed socket.
    if (guardClosed.load() || interrupted.load()) {
        if (windowClosed()) {
            throw PairingVerificationFailed(PairingVerificationFailure::TIMED_OUT);
        }
        throw runtime::CancelledError();
    }
}

void PendingFirstConnection::sendDecision(const CodeComparison& compare, const std::stop_token& stop,
                                          const std::function<void(std::exception_ptr)>& decided) {
    const bool accepted = compare(challenge_, stop);
    runtime::throwIfStopped(stop);
    std::exception_ptr rejection;
    if (!accepted) {
        // The outcome is settled by the user's answer, before the peer can react to the byte by
        // closing the connection under our remote side.
        rejection = std::make_exception_ptr(PairingVerificationFailed(PairingVerificationFailure::LOCAL_REJECTED));
        decided(rejection);
    }
    const std::array<std::uint8_t, 1> decision{accepted ? kAccept : kReject};
    writeNoiseMessage(*socket_, sending_.encryptWithAd({}, decision), stop);
    if (rejection) {
        std::rethrow_exception(rejection);
    }
}

void PendingFirstConnection::readDecision(const std::stop_token& stop) {
    const auto frame = readNoiseMessage(*socket_, false, stop);
    if (frame.size() != kConfirmationFrameSize) {
        throw TransportException("invalid pairing confirmation size");
    }
    std::vector<std::uint8_t> decision;
    try {
        decision = receiving_.decryptWithAd({}, frame);
    } catch (const noise::NoiseException&) {
        throw TransportException("pairing confirmation authentication failed", std::current_exception());
    }
    if (decision[0] == kAccept) {
        return;
    }
    if (decision[0] == kReject) {
        throw PairingVerificationFailed(PairingVerificationFailure::REMOTE_REJECTED);
    }
    throw TransportException("invalid pairing confirmation");
}

void PendingFirstConnection::closeSocket() noexcept {
    if (!socket_) {
        return;
    }
    try {
        socket_->close();
    } catch (const TransportException&) {
        // The descriptor is released either way; the failure that got us here is what counts.
    }
}

} // namespace tandrel::session
