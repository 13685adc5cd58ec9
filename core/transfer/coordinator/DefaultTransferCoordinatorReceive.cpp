#include "transfer/coordinator/DefaultTransferCoordinator.h"

#include "runtime/ProcessMemory.h"
#include "transfer/coordinator/TransferFailureMapping.h"
#include "transfer/model/ContentManifestBuilder.h"
#include "transfer/stream/TransferReceiver.h"

#include <mutex>
#include <variant>

namespace tandrel::transfer {

using Event = TransferJobEvent;
using State = TransferJobState;

// Incoming transfers.

void DefaultTransferCoordinator::receive(session::TrustedConnection connection, std::stop_token stop) {
    // What the run freed (its buffers, its decoded messages) goes back to the system at its end.
    const runtime::ReleaseFreedMemory releasing;
    ready(stop);
    {
        std::lock_guard guard(lock_);
        requireOpen();
    }
    // Stopping the job cancels this call through its own stop source; so does the caller.
    auto running = std::make_shared<Running>(true);
    // Shared with the admission, so that a cancel can tell the sender over it.
    running->session = std::shared_ptr<session::SecureSession>(std::move(connection.session));
    std::stop_callback forward(stop, [target = running.get()] { target->stop.request_stop(); });
    std::optional<std::string> jobId;
    bool approved = false;
    std::exception_ptr failure;
    try {
        const auto consent = admission_.receive(
            running->session, connection.peer,
            [this](const device::DeviceIdentity& peer, const wire::TransferBinding& binding, std::stop_token) {
                return resumeRequested(peer, binding);
            },
            [&](const std::shared_ptr<IncomingTransfer>& incoming, std::stop_token decision) {
                decide(incoming, running, jobId, std::move(decision));
            },
            [&](const ApprovedTransfer& approval, std::stop_token phase) {
                approved = true;
                receiveData(*jobId, *running, approval, std::move(phase));
            },
            running->stop.get_token());
        if (const auto reason = consent.reason(); reason && jobId) {
            forgetUnapproved(*jobId);
            change(*jobId, *running, Event::Reject{*reason});
        }
    } catch (...) {
        failure = std::current_exception();
        if (jobId) {
            try {
                if (!approved) {
                    forgetUnapproved(*jobId);
                }
                if (approved || !endUnanswered(*jobId, failure)) {
                    failed(*jobId, *running, failure);
                }
            } catch (...) {
                runtime::attachSuppressed(failure, std::current_exception());
            }
        }
    }
    {
        std::lock_guard guard(lock_);
        // Only this call's own entry: a newer transfer of the same job may have replaced it.
        if (const auto* entry = jobId ? running_.find(*jobId) : nullptr; entry != nullptr && *entry == running) {
            running_.erase(*jobId);
        }
    }
    wake_.notify();
    running->ended.complete();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void DefaultTransferCoordinator::decide(const std::shared_ptr<IncomingTransfer>& incoming, const RunningRef& running,
                                        std::optional<std::string>& jobId, std::stop_token stop) {
    const auto manifest = incoming->manifest();
    const auto& sender = incoming->sender();
    // The first sink only names the folder the transfer is stored under.
    const auto location = createSink_(manifest, sender, incoming->destination())->location(std::move(stop));
    std::lock_guard guard(lock_);
    requireOpen();
    const auto candidate = TransferJob::incoming(manifest, sender);
    const auto id = candidate.id();
    if (const auto* serving = running_.find(id); serving != nullptr && !(*serving)->stopped) {
        // A run that has released the slot, or recorded its own pause, may still be on its way
        // out: its ending is its own, and the sender's retry that arrives meanwhile takes the job.
        const auto* recorded = records_.find(id);
        if (recorded == nullptr || recorded->state() != State::PAUSED) {
            throw runtime::StateError("incoming job is already active");
        }
        (*serving)->stopped = true;
    }
    // Only an admitted request makes the job this call's: a refused one leaves it alone.
    auto job = admitted(candidate);
    jobId = id;
    records_.put(id, std::move(job));
    rowIds_.put(id, store_->transfers().begin(manifest, sender, TransferDirection::RECEIVE, location).id);
    running_.put(id, running);
    replaceUnanswered(id, sender);
    persist(records_.at(id));
    publish();
}

void DefaultTransferCoordinator::replaceUnanswered(const std::string& id, const device::DeviceIdentity& sender) {
    std::vector<std::string> older;
    for (const auto& [other, job] : records_.entries()) {
        if (other != id && job.direction() == TransferDirection::RECEIVE && job.peer() == sender &&
            job.state() == State::REJECTED && asksAgain(job.rejection().value_or(TransferRejection::DECLINED)) &&
            neverApproved(other)) {
            older.push_back(other);
        }
    }
    for (const auto& other : older) {
        if (store_->transfers().removeUnanswered(rowIds_.at(other))) {
            records_.erase(other);
            rowIds_.erase(other);
        }
    }
}

bool DefaultTransferCoordinator::neverApproved(const std::string& id) const {
    // Approved once before: a resume that ended early keeps what it holds for the next one.
    return rowIds_.contains(id) && !approvalEpoch(id);
}

bool DefaultTransferCoordinator::endUnanswered(const std::string& id, const std::exception_ptr& failure) {
    // The sender's own cancel ends it as cancelled, through the failure path.
    if (std::holds_alternative<Event::Cancel>(failureEvent(failure).value())) {
        return false;
    }
    std::lock_guard guard(lock_);
    if (!neverApproved(id)) {
        return false;
    }
    const auto& job = records_.at(id);
    if (!job.terminal()) {
        // Nothing was received, so there is nothing to resume; what stays is the record of a request
        // nobody answered, which asks again when its sender sends it once more.
        const auto ended = TransferJob::restore(job.manifest(), job.direction(), job.peer(), State::REJECTED,
                                                std::nullopt, {}, TransferRejection::TIMED_OUT, std::nullopt);
        persist(ended);
        records_.put(id, ended);
        publish();
    }
    return true;
}

void DefaultTransferCoordinator::forgetUnapproved(const std::string& id) {
    std::lock_guard guard(lock_);
    if (!neverApproved(id)) {
        return;
    }
    const auto& job = records_.at(id);
    const auto summary = TransferManifest::summaryOf(job.manifest());
    store_->transfers().forgetRequest(rowIds_.at(id), summary);
    // Published with the event that ends it, which comes next.
    auto kept = TransferJob::restore(summary, job.direction(), job.peer(), job.state(), job.pauseReason(), {},
                                     job.rejection(), job.failure());
    records_.put(id, std::move(kept));
}

TransferJob DefaultTransferCoordinator::admitted(const TransferJob& candidate) const {
    const auto* existing = records_.find(candidate.id());
    if (existing == nullptr) {
        return candidate;
    }
    // By the stored digest: a request that ended unapproved holds only the summary of its manifest.
    const auto* row = rowIds_.find(candidate.id());
    const auto digest = row != nullptr ? store_->transfers().get(*row).manifest_digest
                                       : wire::TransferBinding::of(existing->manifest()).manifestDigest();
    if (digest != wire::TransferBinding::of(candidate.manifest()).manifestDigest()) {
        throw runtime::StateError("incoming manifest changed");
    }
    const auto sender = Event::IdentityVerified{*candidate.peer()};
    switch (existing->state()) {
    case State::REJECTED:
        // Never answered by the user: the same request is a new one, on the same record.
        if (asksAgain(existing->rejection().value_or(TransferRejection::DECLINED)) && neverApproved(candidate.id())) {
            return candidate;
        }
        throw runtime::StateError("terminal transfer requires a new id");
    case State::CANCELLED:
    case State::FAILED:
        throw runtime::StateError("terminal transfer requires a new id");
    case State::COMPLETED:
        return candidate;
    case State::PAUSED:
        // Through CONNECTING, which is neither stored nor shown.
        return existing->transition(Event::Resume{false}).transition(sender);
    case State::CONNECTING:
        return existing->transition(sender);
    case State::DRAFT:
    case State::QUEUED:
    case State::AWAITING_VERIFICATION:
    case State::AWAITING_ACCEPTANCE:
    case State::TRANSFERRING:
    case State::VERIFYING:
        break;
    }
    throw runtime::StateError("incoming job is already active");
}

void DefaultTransferCoordinator::receiveData(const std::string& id, const Running& run,
                                             const ApprovedTransfer& approved, std::stop_token stop) {
    change(id, run, Event::Accepted{});
    // Recorded before anything is prepared, so that a receive cut off while it prepares is known as
    // approved at the next start and keeps what it made.
    std::int64_t row = 0;
    {
        std::lock_guard guard(lock_);
        row = rowIds_.at(id);
    }
    try {
        store_->transfers().approve(row, approved);
        const auto destination = approved.destination();
        auto sink = createSink_(approved.manifest(), approved.remoteIdentity(), destination.value_or(""));
        auto report = TransferReceiver::receive(
            approved, *sink, [&](const TransferProgress& reported) { progress(id, run, reported); }, std::move(stop),
            run.abandon.get_token());
        // Its results are stored and in the report: what it kept of every entry goes before the
        // job takes them.
        sink.reset();
        finish(id, run, std::move(report));
    } catch (...) {
        // A receive folder that cannot be written, a plan that cannot be made: the sender learns it
        // here, not from a closed connection it would take for a cut and try again.
        tellEnded(id, run, approved.channel(), std::current_exception());
        throw;
    }
}

std::optional<TransferRejection> DefaultTransferCoordinator::resumeRequested(const device::DeviceIdentity& peer,
                                                                             const wire::TransferBinding& binding) {
    const auto& id = binding.transferId();
    const auto answer = [&]() -> std::optional<TransferRejection> {
        if (closing_) {
            return TransferRejection::BUSY;
        }
        const auto* job = records_.find(id);
        if (job == nullptr || job->direction() != TransferDirection::SEND || job->peer() != peer || job->terminal() ||
            !outgoing_.contains(id)) {
            return TransferRejection::DECLINED;
        }
        const auto trusted = store_->peerByKey(peer.bytes());
        if (wire::TransferBinding::of(job->manifest()) != binding || !trusted) {
            return TransferRejection::DECLINED;
        }
        // Only a transfer the receiver approved in the peer's current trust epoch goes on unasked.
        if (approvalEpoch(id) != trusted->trust_epoch) {
            return TransferRejection::DECLINED;
        }
        const auto reason = job->pauseReason();
        if (reason && *reason != TransferPauseReason::NETWORK && *reason != TransferPauseReason::BACKGROUND) {
            return TransferRejection::DECLINED;
        }
        if (admission_.busy() && !running_.contains(id)) {
            return TransferRejection::BUSY;
        }
        return std::nullopt;
    };
    std::optional<TransferRejection> refusal;
    {
        std::lock_guard guard(lock_);
        refusal = answer();
        if (!refusal) {
            if (records_.at(id).state() == State::PAUSED) {
                update(id, Event::Resume{true});
            }
            retries_.erase(id);
        }
    }
    if (!refusal) {
        wake_.notify();
    }
    return refusal;
}

void DefaultTransferCoordinator::consent(const std::string& jobId, bool accepted) {
    const auto pending = admission_.incoming().value();
    if (!pending) {
        return;
    }
    if (TransferJob::incoming(pending->manifest(), pending->sender()).id() != jobId) {
        throw runtime::ArgumentError("incoming transfer changed");
    }
    if (accepted) {
        pending->accept();
    } else {
        pending->reject();
    }
}

// Identity prompts.

bool DefaultTransferCoordinator::compareIncoming(const session::PairingChallenge& challenge,
                                                 const std::string& deviceName, std::stop_token stop) {
    ready(stop);
    if (admission_.busy()) {
        return false;
    }
    {
        std::lock_guard guard(lock_);
        if (closing_) {
            return false;
        }
    }
    return compare("pair:" + newTransferId(), challenge, deviceName, std::move(stop));
}

bool DefaultTransferCoordinator::compare(const std::string& id, const session::PairingChallenge& challenge,
                                         const std::string& deviceName, std::stop_token stop) {
    // One prompt at a time; a second one is refused at once, never queued.
    std::unique_lock held(identityLock_, std::try_to_lock);
    if (!held.owns_lock()) {
        return false;
    }
    const auto prompt = std::make_shared<IdentityConfirmation>(id, challenge, deviceName);
    confirmation_.set(prompt);
    const auto end = [&] {
        confirmation_.compareAndSet(prompt, nullptr);
        prompt->decide(false);
    };
    try {
        const bool answer = *prompt->decision().wait(std::move(stop));
        end();
        return answer;
    } catch (...) {
        end();
        throw;
    }
}

void DefaultTransferCoordinator::confirmIdentity(const std::string& id, bool accepted) {
    const auto prompt = confirmation_.value();
    if (!prompt) {
        return;
    }
    if (prompt->id() != id) {
        throw runtime::ArgumentError("identity prompt changed");
    }
    prompt->decide(accepted);
}

} // namespace tandrel::transfer
