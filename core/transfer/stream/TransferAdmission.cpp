/*
 * Lets one transfer at a time, outgoing or incoming, through the consent exchange on its session.
 * The shared slot is the atomic active_, which holds kFree or the token of its holder and is given
 * back only by that token. send and receive own the session and the clean-up, while offer and
 * admit exchange the messages and pass an ApprovedTransfer to the callback. For an incoming
 * request, decide waits for the user, a message from the sender or the deadline. Resume requests
 * are made and answered without taking the slot.
 */
#include "transfer/stream/TransferAdmission.h"

#include "runtime/Deadline.h"
#include "runtime/Failure.h"
#include "runtime/SystemClock.h"
#include "runtime/Text.h"
#include "session/TransportException.h"
#include "transfer/model/EnumNames.h"
#include "transfer/stream/OwnedSession.h"
#include "transfer/stream/RequestTooLarge.h"
#include "transfer/stream/TransferCancelled.h"
#include "transfer/stream/TransferResumeRejected.h"
#include "wire/Bye.h"
#include "wire/Error.h"
#include "wire/TransferAccepted.h"
#include "wire/TransferCancel.h"
#include "wire/TransferRejected.h"
#include "wire/TransferRequest.h"
#include "wire/TransferResumeReply.h"
#include "wire/TransferResumeRequest.h"

#include <algorithm>

namespace tandrel::transfer {
namespace {

using session::SecureSession;

// A binding message of the given type that names `binding`.
template <class Message> const Message* named(const wire::Msg& message, const wire::TransferBinding& binding) {
    // Null for a wrong type and for another transfer's binding alike, so callers treat a message
    // about a different transfer as an unexpected one.
    const auto* typed = dynamic_cast<const Message*>(&message);
    return typed != nullptr && typed->binding() == binding ? typed : nullptr;
}

// What the sender sent while its request waited for the user ends the request: its Bye or its
// cancel is TransferCancelled, anything else breaks the protocol.
[[noreturn]] void endedBySender(SecureSession& session, const wire::Msg& message,
                                const wire::TransferBinding& binding) {
    if (dynamic_cast<const wire::Bye*>(&message) != nullptr || named<wire::TransferCancel>(message, binding)) {
        throw TransferCancelled();
    }
    session.reject(wire::ErrorCode::PROTOCOL_ERROR);
}

} // namespace

std::uint64_t TransferAdmission::SendingSlot::claim(const TransferAdmission& admission) {
    bool unused = false;
    // A slot can be claimed once, on the admission that issued it, while its token is still
    // active. The exchange on used_ comes last, so a claim that fails the other tests does not use
    // the slot up, and of two simultaneous claims only one succeeds.
    if (&owner_ != &admission || owner_.active_.load() != token_ || !used_.compare_exchange_strong(unused, true)) {
        throw runtime::StateError("outgoing slot is no longer available");
    }
    return token_;
}

void TransferAdmission::SendingSlot::close() noexcept {
    owner_.release(token_);
}

TransferAdmission::TransferAdmission(Destination destination, std::int64_t confirmationMs,
                                     std::set<TransferContentKind> supported,
                                     std::shared_ptr<const TransferResumePolicy> resumePolicy,
                                     std::shared_ptr<runtime::Clock> clock)
    : destination_(std::move(destination)), confirmationMs_(confirmationMs), resumePolicy_(std::move(resumePolicy)),
      supported_(std::move(supported)), clock_(clock ? std::move(clock) : std::make_shared<runtime::SystemClock>()) {
    if (confirmationMs_ < 1 || confirmationMs_ > kMaxConfirmationMs) {
        throw runtime::ArgumentError("invalid consent timeout");
    }
}

std::set<TransferContentKind> TransferAdmission::allKinds() {
    const auto values = enumValues<TransferContentKind>();
    return {values.begin(), values.end()};
}

void TransferAdmission::setReceivingEnabled(bool enabled) {
    // The flag is stored first, so a request checked by refusal from now on is turned away, and
    // then the one waiting for the user is declined. A resumed transfer is never put in pending_,
    // so it is not declined here, and an accepted one goes on.
    enabled_.store(enabled);
    if (!enabled) {
        if (const auto waiting = pending_.value()) {
            waiting->decline(TransferRejection::RECEIVING_DISABLED);
        }
    }
}

// Takes the slot ahead of a send; the returned object carries the token that send later claims.
// Null means that another transfer holds the slot.
std::unique_ptr<TransferAdmission::SendingSlot> TransferAdmission::reserveSending() {
    const auto token = newToken();
    if (!take(token)) {
        return nullptr;
    }
    return std::unique_ptr<SendingSlot>(new SendingSlot(*this, token));
}

bool TransferAdmission::take(std::uint64_t token) noexcept {
    std::uint64_t free = kFree;
    return active_.compare_exchange_strong(free, token);
}

void TransferAdmission::release(std::uint64_t token) noexcept {
    // The exchange frees the slot only while it still holds this token, so releasing twice, as
    // when a SendingSlot is closed after its send has ended, leaves a free slot as it is. It needs
    // a local variable because a failed exchange overwrites the expected value.
    std::uint64_t held = token;
    active_.compare_exchange_strong(held, kFree);
}

ApprovedTransfer::Live TransferAdmission::liveWhileHolding(std::uint64_t token) const {
    // Turns false once the token is released, which lets an ApprovedTransfer kept too long notice
    // that its transfer is over. The closure captures this, so the admission must outlive it.
    return [this, token] { return active_.load() == token; };
}

// Sending.

TransferConsent TransferAdmission::send(std::shared_ptr<SecureSession> session, const TransferManifest& manifest,
                                        SendingSlot* slot, const OnAccepted& onAccepted, std::stop_token stop) {
    const auto requested = snapshot(manifest);
    std::uint64_t token = kFree;
    try {
        token = slot != nullptr ? slot->claim(*this) : newToken();
    } catch (...) {
        // The session was handed over all the same; it is closed like on every other way out.
        session->close();
        throw;
    }
    // True from the start when the caller brought a slot; otherwise offer sets it through the
    // reference after taking one. A send that ends as BUSY leaves it false and so releases
    // nothing.
    bool reserved = slot != nullptr;
    try {
        OwnedSession owned(std::move(session), std::move(stop));
        auto consent = owned.run([&](OwnedSession& own) { return offer(own, requested, token, reserved, onAccepted); });
        if (reserved) {
            release(token);
        }
        return consent;
    } catch (...) {
        if (reserved) {
            release(token);
        }
        throw;
    }
}

TransferConsent TransferAdmission::offer(OwnedSession& owned, const TransferManifest& manifest, std::uint64_t token,
                                         bool& reserved, const OnAccepted& onAccepted) {
    auto& session = owned.session();
    const auto remote = session.trustedIdentity();
    // Without a reserved slot one is taken now. BUSY is decided locally, before any request goes
    // out.
    if (!reserved) {
        if (!take(token)) {
            return TransferConsent::rejected(TransferRejection::BUSY);
        }
        reserved = true;
    }
    // A request no message can carry would fail in the session as a lost connection; refused here,
    // before anything is sent, it ends its job for good.
    requireOneMessage(manifest);
    const auto binding = wire::TransferBinding::of(manifest);
    session.setConsentTimeout(confirmationMs_);
    session.send(wire::TransferRequest(manifest), owned.token());
    const auto reply = owned.readInBackground();
    // The margin makes this side wait longer than its own confirmation time. A receiver with the
    // same confirmation time declines at its deadline, and that rejection can still arrive before
    // this wait gives up.
    const auto answer = reply->wait(owned.token(), runtime::Deadline::after(*clock_, confirmationMs_ + kReplyMarginMs));
    if (!answer) {
        return TransferConsent::rejected(TransferRejection::TIMED_OUT);
    }
    const wire::Msg& message = **answer;
    if (const auto* rejected = named<wire::TransferRejected>(message, binding)) {
        return TransferConsent::rejected(rejected->reason());
    }
    if (named<wire::TransferCancel>(message, binding) != nullptr) {
        throw TransferCancelled();
    }
    // reject does not return, so past this test the answer is an acceptance of this very transfer.
    if (named<wire::TransferAccepted>(message, binding) == nullptr) {
        session.reject(wire::ErrorCode::PROTOCOL_ERROR);
    }
    session.setConsentTimeout(std::nullopt);
    const ApprovedTransfer approved(remote, TransferDirection::SEND, manifest, std::nullopt, owned.shared(),
                                    liveWhileHolding(token));
    // The transfer has to happen inside this callback: when it returns or throws, send releases
    // the slot and the approval's live check turns false.
    onAccepted(approved, owned.token());
    return TransferConsent::accepted();
}

// Receiving.

TransferConsent TransferAdmission::receive(session::TrustedConnection connection, const OnResume& onResume,
                                           const OnRequest& onRequest, const OnAccepted& onAccepted,
                                           std::stop_token stop) {
    // Only the session is moved out of connection. The peer is passed by reference and stays
    // valid, since connection lives until this call returns.
    return receive(std::shared_ptr<SecureSession>(std::move(connection.session)), connection.peer, onResume, onRequest,
                   onAccepted, std::move(stop));
}

TransferConsent TransferAdmission::receive(std::shared_ptr<SecureSession> session, const store::Peer& peer,
                                           const OnResume& onResume, const OnRequest& onRequest,
                                           const OnAccepted& onAccepted, std::stop_token stop) {
    const auto token = newToken();
    bool reserved = false;
    std::shared_ptr<IncomingTransfer> prompt;
    // Runs on success and on failure. Declining closes a prompt that is still open, so a late
    // answer cannot accept a transfer that has ended, while a decision already made stands.
    // pending_ is cleared only if it still holds this prompt, and the slot is released last, so
    // the next request cannot take it before this one is withdrawn.
    const auto cleanUp = [&] {
        if (prompt) {
            prompt->decline(TransferRejection::DECLINED);
            pending_.compareAndSet(prompt, nullptr);
        }
        if (reserved) {
            release(token);
        }
    };
    try {
        OwnedSession owned(std::move(session), std::move(stop));
        auto consent = owned.run([&](OwnedSession& own) {
            return admit(own, peer, onResume, onRequest, onAccepted, token, reserved, prompt);
        });
        cleanUp();
        return consent;
    } catch (...) {
        cleanUp();
        throw;
    }
}

TransferConsent TransferAdmission::admit(OwnedSession& owned, const store::Peer& peer, const OnResume& onResume,
                                         const OnRequest& onRequest, const OnAccepted& onAccepted, std::uint64_t token,
                                         bool& reserved, std::shared_ptr<IncomingTransfer>& prompt) {
    auto& session = owned.session();
    const auto remote = session.trustedIdentity();
    // The identity proven by the session must match the key stored for the peer; this is checked
    // before the first message is read.
    if (remote != device::DeviceIdentity(peer.static_public)) {
        throw session::TransportException("sender identity does not match session");
    }
    const auto first = session.receive(owned.token());
    // A sender that says Bye at once has nothing to transfer. That counts as accepted, without any
    // callback.
    if (dynamic_cast<const wire::Bye*>(first.get()) != nullptr) {
        return TransferConsent::accepted();
    }
    if (const auto* resume = dynamic_cast<const wire::TransferResumeRequest*>(first.get())) {
        // Without a handler, resume requests are refused as unsupported. An empty rejection in the
        // reply means the resume is agreed.
        const auto rejection =
            onResume ? onResume(remote, resume->binding(), owned.token()) : TransferRejection::UNSUPPORTED_CONTENT;
        session.send(wire::TransferResumeReply(resume->binding(), rejection), owned.token());
        return rejection ? TransferConsent::rejected(*rejection) : TransferConsent::accepted();
    }
    const auto* request = dynamic_cast<const wire::TransferRequest*>(first.get());
    if (request == nullptr || request->transferId().size() > kMaxTransferIdBytes) {
        session.reject(wire::ErrorCode::PROTOCOL_ERROR);
    }
    const auto manifest = request->toManifest();
    const auto binding = wire::TransferBinding::of(manifest);
    if (const auto refused = refusal(remote, manifest, token)) {
        session.send(wire::TransferRejected(binding, *refused), owned.token());
        return TransferConsent::rejected(*refused);
    }
    // refusal has taken the slot when it gives no reason, so from here on the clean-up in receive
    // must release it.
    reserved = true;
    std::optional<std::string> stored;
    if (resumePolicy_) {
        stored = resumePolicy_->destination(remote, manifest);
    }
    // A destination from the resume policy wins; the general one is asked for only when the policy
    // names none.
    const auto location = stored ? *stored : destination_();
    if (runtime::isBlank(location)) {
        throw runtime::ArgumentError("receive destination is empty");
    }
    // Shared by the prompt and the background read, so that either of them can end the wait in
    // decide.
    const auto wake = std::make_shared<runtime::WakeSignal>();
    const auto incoming = std::make_shared<IncomingTransfer>(remote, peer.name, manifest, location, wake);
    const bool resume = resumePolicy_ && resumePolicy_->canResume(remote, manifest);
    onRequest(incoming, owned.token());
    prompt = incoming;
    // A resumable transfer needs no answer from the user: it is not made pending, and decide
    // accepts it at once.
    if (!resume) {
        pending_.set(incoming);
    }
    session.setConsentTimeout(confirmationMs_);
    const auto peerMessage = owned.readInBackground(wake);
    const auto decision = decide(owned, incoming, binding, resume, wake, peerMessage);
    if (const auto reason = decision.reason()) {
        session.send(wire::TransferRejected(binding, *reason), owned.token());
        return decision;
    }
    session.trustedIdentity();
    session.send(wire::TransferAccepted(binding), owned.token());
    session.setConsentTimeout(std::nullopt);
    // The read started before the decision is still outstanding, and what it delivers is the first
    // message of the transfer. It is handed on, because a second read would miss that message.
    const ApprovedTransfer approved(remote, TransferDirection::RECEIVE, manifest, location, owned.shared(),
                                    liveWhileHolding(token), peerMessage);
    onAccepted(approved, owned.token());
    return TransferConsent::accepted();
}

std::optional<TransferRejection> TransferAdmission::refusal(const device::DeviceIdentity& remote,
                                                            const TransferManifest& manifest, std::uint64_t token) {
    // The policy is asked first, but its reason ranks below the two checks that follow: an
    // unsupported kind is reported as UNSUPPORTED_CONTENT even if the policy objects as well. The
    // slot is tried last, so no refusal leaves it taken.
    std::optional<TransferRejection> stored;
    if (resumePolicy_) {
        stored = resumePolicy_->rejection(remote, manifest);
    }
    if (!enabled_.load()) {
        return TransferRejection::RECEIVING_DISABLED;
    }
    const auto& entries = manifest.entries();
    if (std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return !supported_.contains(e.kind()); })) {
        return TransferRejection::UNSUPPORTED_CONTENT;
    }
    if (stored) {
        return stored;
    }
    if (!take(token)) {
        return TransferRejection::BUSY;
    }
    return std::nullopt;
}

TransferConsent TransferAdmission::decide(OwnedSession& owned, const std::shared_ptr<IncomingTransfer>& incoming,
                                          const wire::TransferBinding& binding, bool resume,
                                          const std::shared_ptr<runtime::WakeSignal>& wake,
                                          const std::shared_ptr<ApprovedTransfer::PendingMessage>& peerMessage) {
    auto& decision = incoming->decision();
    if (resume) {
        incoming->accept();
    } else {
        const auto deadline = runtime::Deadline::after(*clock_, confirmationMs_);
        // A wake-up does not say who caused it, so both conditions are tested again each time. The
        // deadline is fixed before the loop, so further wake-ups do not extend it.
        while (!decision.done() && !peerMessage->done()) {
            if (!wake->wait(owned.token(), deadline)) {
                break;
            }
        }
        if (!peerMessage->done()) {
            // At the deadline; a user who decided at that very moment keeps the decision made.
            incoming->decline(TransferRejection::TIMED_OUT);
        }
    }
    // The sender has to stay silent until it is answered, so a message that has arrived by now
    // ends the request even if the user has just accepted, and also for a resumed transfer.
    // endedBySender does not return.
    if (peerMessage->done()) {
        const auto message = *peerMessage->wait(owned.token());
        endedBySender(owned.session(), *message, binding);
    }
    pending_.compareAndSet(incoming, nullptr);
    // The decision is settled on every path that gets here, by the user, by the resume or by the
    // decline above, so this does not wait for the user again.
    return *decision.wait(owned.token());
}

// Resuming.

void TransferAdmission::requestResume(std::shared_ptr<SecureSession> session, const wire::TransferBinding& binding,
                                      std::stop_token stop) {
    OwnedSession owned(std::move(session), std::move(stop));
    // The consent returned by the lambda is dropped: a normal return means the peer agreed, and a
    // refusal reaches the caller as TransferResumeRejected.
    owned.run([&](OwnedSession& own) {
        auto& channel = own.session();
        channel.trustedIdentity();
        channel.setConsentTimeout(kResumeReplyMs);
        channel.send(wire::TransferResumeRequest(binding), own.token());
        const auto answer = channel.receive(own.token());
        if (const auto* error = dynamic_cast<const wire::Error*>(answer.get())) {
            // A peer that does not know resume requests answers this way.
            if (error->code() == wire::ErrorCode::PROTOCOL_ERROR) {
                throw TransferResumeRejected(TransferRejection::UNSUPPORTED_CONTENT);
            }
            throw session::RemoteError(error->code());
        }
        const auto* reply = named<wire::TransferResumeReply>(*answer, binding);
        if (reply == nullptr) {
            channel.reject(wire::ErrorCode::PROTOCOL_ERROR);
        }
        if (const auto rejection = reply->rejection()) {
            throw TransferResumeRejected(*rejection);
        }
        return TransferConsent::accepted();
    });
}

} // namespace tandrel::transfer
