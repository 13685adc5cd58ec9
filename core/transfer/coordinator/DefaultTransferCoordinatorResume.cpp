#include "transfer/coordinator/DefaultTransferCoordinator.h"

#include "transfer/coordinator/ReceiverHoldsTransfer.h"

#include "crypto/X25519.h"
#include "runtime/Timeout.h"
#include "session/TransportException.h"
#include "transfer/coordinator/CoordinatorPeers.h"
#include "transfer/coordinator/TransferFailureMapping.h"
#include "transfer/stream/TransferResumeRejected.h"

namespace tandrel::transfer {

using Event = TransferJobEvent;
using State = TransferJobState;

namespace {

// The sender answered and refused the resume for a reason time does not change; only BUSY passes.
bool refusedForGood(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const TransferResumeRejected& refused) {
        return refused.reason() != TransferRejection::BUSY;
    } catch (...) {
        return false;
    }
}

} // namespace

// Resuming paused jobs.

void DefaultTransferCoordinator::resume(const std::string& jobId, std::stop_token stop) {
    resume(jobId, false, std::move(stop));
}

void DefaultTransferCoordinator::resume(const std::string& jobId, bool automatic, std::stop_token stop) {
    ready(stop);
    ResumeRef request;
    {
        std::lock_guard guard(lock_);
        requireOpen();
        const TransferJob job = records_.at(jobId);
        if (job.state() != State::PAUSED) {
            return;
        }
        const bool incoming = job.direction() == TransferDirection::RECEIVE;
        if (incoming && !admission_.receivingEnabled()) {
            throw TransferResumeRejected(TransferRejection::RECEIVING_DISABLED);
        }
        update(jobId, Event::Resume{automatic});
        retries_.erase(jobId);
        heldByReceiver_.erase(jobId);
        if (incoming) {
            // Registered before it can run, so that a pause or cancel from now on finds it.
            request = std::make_shared<ResumeRequest>();
            request->task = scope_.launch([this, job, request](std::stop_token requestStop) {
                std::exception_ptr failure;
                try {
                    request->start.wait(requestStop);
                    requestResume(job, requestStop);
                } catch (...) {
                    failure = std::current_exception();
                }
                try {
                    endResumeRequest(job, request, failure);
                } catch (...) {
                    failure = std::current_exception();
                }
                if (failure) {
                    request->result.fail(failure);
                } else {
                    request->result.complete();
                }
            });
            resumeRequests_.put(jobId, request);
        }
    }
    wake_.notify();
    if (request) {
        request->start.complete();
        // The request runs on even when this caller stops waiting.
        request->result.wait(std::move(stop));
    }
}

void DefaultTransferCoordinator::awaitAnswer(const std::string& jobId, std::stop_token stop) {
    // Until the request has its answer: taken (on its way or through), refused, or the job stopped
    // or ended. A receiver that asks its user takes as long as the user's consent may.
    const auto answered = [&jobId](const TransferJobList& jobs) {
        const auto* job = jobs.find(jobId);
        if (job == nullptr) {
            return true;
        }
        switch (job->state()) {
        case State::QUEUED:
        case State::CONNECTING:
        case State::AWAITING_VERIFICATION:
        case State::AWAITING_ACCEPTANCE:
            return false;
        default:
            return true;
        }
    };
    if (!snapshots_.waitFor(answered, std::move(stop), runtime::Deadline::after(*clock_, kAnswerMostMs))) {
        return;
    }
    std::lock_guard guard(lock_);
    const auto* job = records_.find(jobId);
    if (job != nullptr && job->state() == State::PAUSED && job->pauseReason() == TransferPauseReason::NETWORK &&
        heldByReceiver_.contains(jobId)) {
        throw ReceiverHoldsTransfer();
    }
}

void DefaultTransferCoordinator::requestResume(const TransferJob& job, std::stop_token stop) {
    runtime::withTimeout(*clock_, kResumeRequestMs, std::move(stop), [&](std::stop_token limited) {
        if (!job.peer()) {
            throw runtime::StateError("incoming job has no peer");
        }
        const auto peer = store_->peerByKey(job.peer()->bytes());
        if (!peer) {
            throw session::TrustRevoked();
        }
        std::optional<std::int64_t> approval;
        {
            std::lock_guard guard(lock_);
            approval = approvalEpoch(job.id());
        }
        // Approved in another trust epoch, or never: the sender would refuse; ask nobody.
        if (approval != peer->trust_epoch) {
            throw TransferResumeRejected(TransferRejection::DECLINED);
        }
        auto session = openSession(
            *peer, nearbyTarget(*job.peer()), [&peer] { return lastEndpoint(*peer); }, limited);
        admission_.requestResume(std::move(session), wire::TransferBinding::of(job.manifest()), limited);
        // The sender's new request moves the job on; so does anything else that ends the wait.
        const auto id = job.id();
        snapshots_.waitFor(
            [&id](const TransferJobList& list) {
                const auto* current = list.find(id);
                return current != nullptr && current->state() != State::CONNECTING;
            },
            limited);
    });
}

void DefaultTransferCoordinator::endResumeRequest(const TransferJob& job, const ResumeRef& request,
                                                  const std::exception_ptr& failure) {
    const auto id = job.id();
    std::exception_ptr ownFailure;
    std::optional<std::int64_t> unfinished;
    bool reconnect = false;
    {
        std::lock_guard guard(lock_);
        if (failure) {
            try {
                // Untouched once the transfer came back or someone else moved the job on.
                if (records_.at(id).state() == State::CONNECTING && !running_.contains(id)) {
                    const bool identity = identityFailure(failure);
                    update(id, identity ? Event(Event::Fail{TransferFailure::IDENTITY_MISMATCH})
                                        : Event(Event::Pause{TransferPauseReason::NETWORK}));
                    if (const auto* row = rowIds_.find(id); identity && row != nullptr) {
                        unfinished = *row;
                    }
                    // A sender that refused (its user paused, or the send is over) is not asked again
                    // by itself: it comes back when its user goes on, or this one resumes.
                    reconnect = !identity && !refusedForGood(failure);
                }
            } catch (...) {
                ownFailure = std::current_exception();
            }
        }
        if (const auto* entry = resumeRequests_.find(id); entry != nullptr && *entry == request) {
            resumeRequests_.erase(id);
        }
    }
    if (ownFailure) {
        std::rethrow_exception(ownFailure);
    }
    if (reconnect) {
        reconnectLater(id);
    }
    if (unfinished) {
        // FAILED first, so that no new request takes the job while its files go.
        discardUnfinished(job, *unfinished);
        std::lock_guard guard(lock_);
        persist(records_.at(id));
    }
}

// Background checkpoint and resume.

BackgroundTransferSnapshot DefaultTransferCoordinator::checkpointForBackground() {
    ready({});
    std::vector<BackgroundTransferPermission> permissions;
    std::optional<device::DeviceIdentity> identity;
    {
        std::lock_guard guard(lock_);
        requireOpen();
        closing_ = true;
        for (const auto& [id, job] : records_.entries()) {
            const auto reason = job.pauseReason();
            if (job.terminal() || reason == TransferPauseReason::USER ||
                reason == TransferPauseReason::PROCESS_RESTART || !job.peer()) {
                continue;
            }
            const auto peer = store_->peerByKey(job.peer()->bytes());
            if (!peer || !rowIds_.contains(id) || approvalEpoch(id) != peer->trust_epoch) {
                continue;
            }
            permissions.emplace_back(id, *job.peer(), wire::TransferBinding::of(job.manifest()), peer->trust_epoch);
        }
        identity.emplace(store_->identity(crypto::X25519::keyPair).publicKey());
    }
    close();
    return BackgroundTransferSnapshot(*identity, std::move(permissions));
}

void DefaultTransferCoordinator::resumeBackground(const BackgroundTransferSnapshot& snapshot, std::stop_token stop) {
    ready(std::move(stop));
    std::vector<std::string> resumable;
    {
        std::lock_guard guard(lock_);
        requireOpen();
        if (snapshot.identity() != device::DeviceIdentity(store_->identity(crypto::X25519::keyPair).publicKey())) {
            throw runtime::ArgumentError("background snapshot belongs to another device");
        }
        for (const auto& permission : snapshot.permissions()) {
            const auto& id = permission.id();
            const auto* job = records_.find(id);
            if (job == nullptr || job->state() != State::PAUSED || job->pauseReason() == TransferPauseReason::USER ||
                job->peer() != permission.peer() ||
                wire::TransferBinding::of(job->manifest()) != permission.binding()) {
                continue;
            }
            const auto peer = store_->peerByKey(permission.peer().bytes());
            const auto* row = rowIds_.find(id);
            if (!peer || row == nullptr) {
                continue;
            }
            if (peer->trust_epoch != permission.trustEpoch() ||
                store_->transfers().get(*row).approval_epoch != permission.trustEpoch()) {
                continue;
            }
            if (job->direction() == TransferDirection::RECEIVE && !admission_.receivingEnabled()) {
                continue;
            }
            // A pause the job model lets resume by itself.
            update(id, Event::Pause{TransferPauseReason::BACKGROUND});
            resumable.push_back(id);
        }
    }
    try {
        for (const auto& id : resumable) {
            // Each outcome shows on the job itself; the scope drops what the resume throws.
            scope_.launch([this, id](std::stop_token resumeStop) { resume(id, true, std::move(resumeStop)); });
        }
    } catch (const runtime::StateError&) {
        // Closed after the checks: a closed coordinator resumes nothing, and says nothing of it.
    }
}

} // namespace tandrel::transfer
