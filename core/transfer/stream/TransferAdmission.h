#pragma once

#include "device/DeviceIdentity.h"
#include "runtime/Clock.h"
#include "runtime/StateFlow.h"
#include "session/SecureSession.h"
#include "session/TrustedConnection.h"
#include "transfer/model/TransferContentKind.h"
#include "transfer/model/TransferManifest.h"
#include "transfer/model/TransferRejection.h"
#include "transfer/model/TransferResumePolicy.h"
#include "transfer/stream/ApprovedTransfer.h"
#include "transfer/stream/IncomingTransfer.h"
#include "transfer/stream/IncomingView.h"
#include "transfer/stream/TransferConsent.h"
#include "wire/TransferBinding.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

namespace tandrel::transfer {

class OwnedSession;

// The gate between an open trusted session and the data phase of a transfer, for one device in
// both directions. It holds the device's single active-transfer slot (at most one transfer,
// sending or receiving, from its consent step to the end of its data phase), the receiving
// switch and the request that waits for the user.
//
// Every session handed to send, receive or requestResume is closed when that call ends. The
// data phase runs inside the call, in onAccepted, so the slot and the session stay held until it
// ends; a revoked trust cancels it and the call fails with TrustRevoked. Refusals are values
// (TransferConsent::rejected), never failures. Lock-free: the slot is taken and released only by
// compare-and-set, so one transfer's holder can never release another's.
class TransferAdmission {
public:
    // How long the receiving user has to decide.
    static constexpr std::int64_t kDefaultConfirmationMs = 60'000;
    static constexpr std::int64_t kMaxConfirmationMs = 2'147'483'647;
    // Our transfer ids are 32 hexadecimal characters; a request's id is kept with its job and
    // shown in every binding, so a longer one than this is a protocol error, not a request.
    static constexpr std::size_t kMaxTransferIdBytes = 128;
    // The sender waits this much longer than the receiver's user, so the receiver's own time-out
    // is what the sender normally hears.
    static constexpr std::int64_t kReplyMarginMs = 5'000;
    // Added to the handshake time-out for the answer to a resume request.
    static constexpr std::int64_t kResumeReplyMs = 10'000;

    // The default receive folder, asked once per admitted request the resume policy names none for.
    using Destination = std::function<std::string()>;
    // Runs the data phase on an accepted grant.
    using OnAccepted = std::function<void(const ApprovedTransfer& approved, std::stop_token stop)>;
    // Called once for each request that passes the checks, before the user is asked.
    using OnRequest = std::function<void(const std::shared_ptr<IncomingTransfer>& incoming, std::stop_token stop)>;
    // Answers a resume request: the rejection to send back, or none when the sender will resume.
    using OnResume = std::function<std::optional<TransferRejection>(
        const device::DeviceIdentity& sender, const wire::TransferBinding& binding, std::stop_token stop)>;

    // The slot a scheduler reserves before it starts a send; released by close(), by its
    // destruction, or by the end of the send that claimed it, whichever comes first.
    class SendingSlot {
    public:
        SendingSlot(const SendingSlot&) = delete;
        SendingSlot& operator=(const SendingSlot&) = delete;
        ~SendingSlot() { close(); }

        // The slot's token, once, for `send` on its own admission while the slot is still held;
        // otherwise StateError "outgoing slot is no longer available".
        std::uint64_t claim(const TransferAdmission& admission);
        // Frees the slot when it still holds it; harmless otherwise.
        void close() noexcept;

    private:
        friend class TransferAdmission;
        SendingSlot(TransferAdmission& owner, std::uint64_t token) : owner_(owner), token_(token) {}

        TransferAdmission& owner_;
        const std::uint64_t token_;
        std::atomic<bool> used_{false};
    };

    // `confirmationMs` must lie in 1 to 2,147,483,647 ("invalid consent timeout"). Without a
    // clock, the system's wall clock.
    explicit TransferAdmission(Destination destination, std::int64_t confirmationMs = kDefaultConfirmationMs,
                               std::set<TransferContentKind> supported = allKinds(),
                               std::shared_ptr<const TransferResumePolicy> resumePolicy = nullptr,
                               std::shared_ptr<runtime::Clock> clock = nullptr);
    TransferAdmission(const TransferAdmission&) = delete;
    TransferAdmission& operator=(const TransferAdmission&) = delete;

    static std::set<TransferContentKind> allKinds();

    bool receivingEnabled() const noexcept { return enabled_.load(); }
    // Switching off declines a request already waiting for the user (RECEIVING_DISABLED); a
    // transfer already accepted runs on.
    void setReceivingEnabled(bool enabled);

    IncomingView incoming() noexcept { return IncomingView(pending_); }
    bool busy() const noexcept { return active_.load() != kFree; }

    // Takes the free slot for a send, or returns null when it is taken.
    std::unique_ptr<SendingSlot> reserveSending();

    // The sender's half: offers the manifest and waits up to confirmationMs + 5,000 ms for the
    // answer; on acceptance runs onAccepted and returns Accepted. Without a slot it takes the
    // free slot itself, and returns Rejected(BUSY) without sending when it is taken.
    TransferConsent send(std::shared_ptr<session::SecureSession> session, const TransferManifest& manifest,
                         SendingSlot* slot, const OnAccepted& onAccepted, std::stop_token stop = {});

    // The receiver's half, for the first message of one incoming trusted connection: refuses
    // what this device cannot take, asks the user through `incoming` (or accepts a resumable
    // transfer at once), answers, and on acceptance runs onAccepted. Also answers a resume
    // request (without onResume: UNSUPPORTED_CONTENT), and a first Bye is Accepted with nothing
    // called.
    TransferConsent receive(session::TrustedConnection connection, const OnResume& onResume, const OnRequest& onRequest,
                            const OnAccepted& onAccepted, std::stop_token stop = {});
    // The same over a session the caller shares, so that it can tell the sender of a cancel
    // while the call waits for the user or runs the data phase (sends are serialised).
    TransferConsent receive(std::shared_ptr<session::SecureSession> session, const store::Peer& peer,
                            const OnResume& onResume, const OnRequest& onRequest, const OnAccepted& onAccepted,
                            std::stop_token stop = {});

    // Asks the sending device, over a session opened to it, to resume the paused transfer named
    // by `binding`. Returns when it agrees; TransferResumeRejected when it refuses (or answers
    // Error PROTOCOL_ERROR, as UNSUPPORTED_CONTENT), RemoteError for another Error.
    void requestResume(std::shared_ptr<session::SecureSession> session, const wire::TransferBinding& binding,
                       std::stop_token stop = {});

private:
    static constexpr std::uint64_t kFree = 0;

    std::uint64_t newToken() noexcept { return nextToken_.fetch_add(1); }
    bool take(std::uint64_t token) noexcept;
    void release(std::uint64_t token) noexcept;
    ApprovedTransfer::Live liveWhileHolding(std::uint64_t token) const;

    TransferConsent offer(OwnedSession& owned, const TransferManifest& manifest, std::uint64_t token, bool& reserved,
                          const OnAccepted& onAccepted);
    TransferConsent admit(OwnedSession& owned, const store::Peer& peer, const OnResume& onResume,
                          const OnRequest& onRequest, const OnAccepted& onAccepted, std::uint64_t token, bool& reserved,
                          std::shared_ptr<IncomingTransfer>& prompt);
    TransferConsent decide(OwnedSession& owned, const std::shared_ptr<IncomingTransfer>& incoming,
                           const wire::TransferBinding& binding, bool resume,
                           const std::shared_ptr<runtime::WakeSignal>& wake,
                           const std::shared_ptr<ApprovedTransfer::PendingMessage>& peerMessage);
    std::optional<TransferRejection> refusal(const device::DeviceIdentity& remote, const TransferManifest& manifest,
                                             std::uint64_t token);

    const Destination destination_;
    const std::int64_t confirmationMs_;
    const std::shared_ptr<const TransferResumePolicy> resumePolicy_;
    const std::set<TransferContentKind> supported_;
    const std::shared_ptr<runtime::Clock> clock_;
    std::atomic<bool> enabled_{true};
    std::atomic<std::uint64_t> active_{kFree};
    std::atomic<std::uint64_t> nextToken_{1};
    IncomingView::Flow pending_{nullptr};
};

} // namespace tandrel::transfer
