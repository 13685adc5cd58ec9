#pragma once

#include "runtime/Scope.h"
#include "runtime/Task.h"
#include "runtime/WakeSignal.h"
#include "session/SecureSession.h"
#include "transfer/stream/ApprovedTransfer.h"
#include "transfer/stream/TransferConsent.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace tandrel::transfer {

// One admission call's hold on its session: the call's whole exchange, data phase included, runs
// inside `run`, and when it ends the session is closed and every background read has ended.
// While it runs, a watcher waits for the session's closure: a closure by revoked trust cancels
// the exchange (its stop token), and the call then fails with TrustRevoked whatever the exchange
// failed with.
class OwnedSession {
public:
    using Exchange = std::function<TransferConsent(OwnedSession& owned)>;

    OwnedSession(std::shared_ptr<session::SecureSession> session, std::stop_token stop);
    OwnedSession(const OwnedSession&) = delete;
    OwnedSession& operator=(const OwnedSession&) = delete;
    // Ends like `run` does when `run` was never called.
    ~OwnedSession();

    session::SecureSession& session() const noexcept { return *session_; }
    const std::shared_ptr<session::SecureSession>& shared() const noexcept { return session_; }
    // Triggered by the caller's stop token and by revoked trust.
    std::stop_token token() const noexcept { return exchangeStop_.get_token(); }

    // Runs the exchange once, then closes the session and waits for the background reads.
    TransferConsent run(const Exchange& exchange);

    // Starts reading the peer's next message on a thread of its own; its failure is kept as its
    // result, never thrown there. `wake`, when given, is notified once the read has ended. The
    // read lasts until a message arrives or the session is closed.
    std::shared_ptr<ApprovedTransfer::PendingMessage>
    readInBackground(std::shared_ptr<runtime::WakeSignal> wake = nullptr);

private:
    void watch(const std::stop_token& stop);
    void end() noexcept;
    std::exception_ptr revoked() const;

    std::shared_ptr<session::SecureSession> session_;
    std::stop_source exchangeStop_;
    std::stop_callback<std::function<void()>> forwardStop_;
    mutable std::mutex mutex_;
    std::exception_ptr revoked_; // guarded by mutex_
    bool ended_ = false;
    runtime::Task watcher_;
    runtime::Scope children_; // last: its tasks use everything above
};

} // namespace tandrel::transfer
