/*
 * Ties a session's lifetime to one exchange and the tasks started beside it. The constructor
 * launches a watcher on the closure; run calls the exchange and then end, which stops the watcher,
 * closes the session and waits for the rest. A revocation travels from the watcher through
 * revoked_ to run, which throws it in place of the exchange's failure.
 */
#include "transfer/stream/OwnedSession.h"

#include "session/TransportException.h"

namespace tandrel::transfer {
namespace {

bool isTrustRevoked(const std::exception_ptr& failure) {
    if (!failure) {
        return false;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const session::TrustRevoked&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

OwnedSession::OwnedSession(std::shared_ptr<session::SecureSession> session, std::stop_token stop)
    : session_(std::move(session)),
      forwardStop_(std::move(stop), std::function<void()>([this] { exchangeStop_.request_stop(); })),
      children_([](std::exception_ptr) {
          // Every child keeps its own failure as its result; nothing reaches here.
      }) {
    watcher_ = children_.launch([this](std::stop_token watching) { watch(watching); });
}

OwnedSession::~OwnedSession() {
    end();
}

TransferConsent OwnedSession::run(const Exchange& exchange) {
    try {
        auto result = exchange(*this);
        end();
        // A result that the exchange returned stands even when trust was revoked meanwhile.
        return result;
    } catch (...) {
        const auto failure = std::current_exception();
        end();
        // Read after end has joined the watcher, so revoked_ can no longer change.
        if (const auto revoked = this->revoked()) {
            std::rethrow_exception(revoked);
        }
        std::rethrow_exception(failure);
    }
}

std::shared_ptr<ApprovedTransfer::PendingMessage>
OwnedSession::readInBackground(std::shared_ptr<runtime::WakeSignal> wake) {
    auto pending = std::make_shared<ApprovedTransfer::PendingMessage>();
    // The task shares ownership of the session and of the pending result, so it uses no member of
    // this object.
    children_.launch([session = session_, pending, wake = std::move(wake)](std::stop_token reading) {
        try {
            pending->complete(session->receive(reading));
        } catch (...) {
            pending->fail(std::current_exception());
        }
        if (wake) {
            wake->notify();
        }
    });
    return pending;
}

void OwnedSession::watch(const std::stop_token& stop) {
    const auto closure = session_->awaitClosure(stop);
    if (isTrustRevoked(closure)) {
        {
            std::lock_guard lock(mutex_);
            revoked_ = closure;
        }
        exchangeStop_.request_stop();
    }
}

void OwnedSession::end() noexcept {
    // After run, the destructor comes here a second time and finds nothing left to do.
    if (ended_) {
        return;
    }
    ended_ = true;
    // The watcher is joined first, so it never sees the closing below.
    watcher_.cancel();
    watcher_.join();
    // Closing shuts the socket down, which ends every background read. A socket that fails to
    // close is of no use to anyone any more; the exchange's own outcome is what the caller gets.
    try {
        session_->close();
    } catch (const std::exception&) {
    }
    children_.close();
}

std::exception_ptr OwnedSession::revoked() const {
    std::lock_guard lock(mutex_);
    return revoked_;
}

} // namespace tandrel::transfer
