#include "transfer/coordinator/DefaultTransferCoordinator.h"

#include "session/TransportException.h"
#include "transfer/coordinator/StalledPeer.h"
#include "transfer/coordinator/TransferFailureMapping.h"
#include "transfer/stream/ProtocolViolation.h"
#include "transfer/stream/RemoteTransferError.h"
#include "wire/Error.h"
#include "wire/TransferCancel.h"

#include <thread>
#include <variant>

namespace tandrel::transfer {

using Event = TransferJobEvent;
using State = TransferJobState;

// The one failure path of every thread that carries a job.

void DefaultTransferCoordinator::failed(const std::string& id, const Running& run, const std::exception_ptr& failure) {
    const auto event = failureEvent(failure);
    // Stopped or closed before its thread ended: the state set then, or by a resume since, stands.
    const auto settled = [&run](const TransferJob& job) {
        return run.stopped || job.terminal() || job.state() == State::PAUSED;
    };
    std::optional<TransferJob> failing;
    std::optional<std::int64_t> row;
    {
        std::lock_guard guard(lock_);
        const TransferJob job = records_.at(id);
        const auto* found = rowIds_.find(id);
        if (!settled(job) && found != nullptr && job.direction() == TransferDirection::RECEIVE &&
            std::holds_alternative<Event::Fail>(event.value())) {
            failing = job;
            row = *found;
        }
    }
    // A failed transfer id is never taken again, so nothing would ever resume or remove the partial
    // files: they go before the failure shows, while this run still holds the job.
    std::exception_ptr leftover;
    if (failing) {
        try {
            discardUnfinished(*failing, *row);
        } catch (...) {
            leftover = std::current_exception();
        }
    }
    bool retry = false;
    bool reconnect = false;
    {
        std::lock_guard guard(lock_);
        const TransferJob job = records_.at(id);
        if (settled(job)) {
            persist(job);
        } else {
            update(id, event);
            const auto* pause = std::get_if<Event::Pause>(&event.value());
            reconnect = pause != nullptr && pause->reason == TransferPauseReason::NETWORK;
            retry = reconnect && job.direction() == TransferDirection::SEND && retriesOf(id) < kMaxAutomaticRetries;
        }
    }
    if (retry) {
        retryLater(id);
    } else if (reconnect) {
        reconnectLater(id);
    }
    if (leftover) {
        std::rethrow_exception(leftover);
    }
}

void DefaultTransferCoordinator::tellEnded(const std::string& id, const Running& run, wire::MessageChannel& channel,
                                           const std::exception_ptr& failure) {
    if (!std::holds_alternative<Event::Fail>(failureEvent(failure).value())) {
        return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const ProtocolViolation&) {
        return; // answered with the error already
    } catch (const RemoteTransferError&) {
        return; // the peer's own
    } catch (...) {
    }
    {
        std::lock_guard guard(lock_);
        const auto& job = records_.at(id);
        if (run.stopped || job.terminal() || job.state() == State::PAUSED) {
            return;
        }
    }
    try {
        // Not the run's own stop token, which may have ended it: the notice is short and the
        // session's write deadline bounds it.
        channel.send(wire::Error(wire::ErrorCode::PROTOCOL_ERROR), {});
    } catch (const std::exception&) {
        // The session is gone: the peer sees it end instead.
    }
}

void DefaultTransferCoordinator::retryLater(const std::string& id) {
    try {
        scope_.launch([this, id](std::stop_token stop) {
            std::int32_t attempt = 0;
            {
                std::lock_guard guard(lock_);
                attempt = retriesOf(id) + 1;
                retries_.put(id, attempt);
            }
            clock_->sleepFor(attempt * kRetryDelayMs, stop);
            {
                std::lock_guard guard(lock_);
                // A coordinator that is closing resumes nothing, even before its threads stop.
                if (!closing_ && records_.at(id).pauseReason() == TransferPauseReason::NETWORK) {
                    update(id, Event::Resume{true});
                }
            }
            wake_.notify();
        });
    } catch (const runtime::StateError&) {
        // The scope is closed: a closed coordinator retries nothing.
    }
}

// Pausing and cancelling on request.

void DefaultTransferCoordinator::pause(const std::string& jobId, std::stop_token stop) {
    this->stop(jobId, Event::Pause{TransferPauseReason::USER}, std::move(stop));
}

void DefaultTransferCoordinator::pauseForBackground(const std::string& jobId, std::stop_token stop) {
    this->stop(jobId, Event::Pause{TransferPauseReason::BACKGROUND}, std::move(stop));
}

void DefaultTransferCoordinator::cancel(const std::string& jobId, std::stop_token stop) {
    this->stop(jobId, Event::Cancel{}, std::move(stop));
}

void DefaultTransferCoordinator::stop(const std::string& id, const TransferJobEvent& event, std::stop_token stop) {
    ready(std::move(stop));
    const bool cancelling = std::holds_alternative<Event::Cancel>(event.value());
    RunningRef running;
    std::optional<TransferJob> job;
    {
        std::lock_guard guard(lock_);
        if (records_.at(id).terminal()) {
            return;
        }
        // The new state is stored and shown first; the run's failure afterwards leaves it alone.
        update(id, event);
        job = records_.at(id);
        if (const auto* found = running_.find(id)) {
            running = *found;
            running->stopped = true;
            running->notifying = cancelling;
        }
    }
    if (running) {
        if (cancelling) {
            notifyCancellation(running, job->manifest());
            // Also when there was no session to tell the peer over.
            running->abandon.request_stop();
        }
        closeSession(running);
        running->cancel();
        running->join();
    }
    ResumeRef request;
    {
        std::lock_guard guard(lock_);
        if (const auto* found = resumeRequests_.find(id)) {
            request = *found;
        }
    }
    if (request) {
        request->task.cancel();
        request->task.join();
    }
    std::optional<std::int64_t> row;
    {
        std::lock_guard guard(lock_);
        // Whatever the ended threads wrote on their way out, the row holds the state set above.
        persist(records_.at(id));
        if (const auto* found = rowIds_.find(id)) {
            row = *found;
        }
    }
    if (cancelling && row && job->direction() == TransferDirection::RECEIVE) {
        discardUnfinished(*job, *row);
    }
    wake_.notify();
}

void DefaultTransferCoordinator::discardUnfinished(const TransferJob& job, std::int64_t row) {
    const auto stored = store_->transfers().get(row);
    if (stored.destination_root) {
        // A fresh sink over the same folder discards the partial files and checkpoints of
        // unfinished entries; published items stay. It marks the row CANCELLED.
        createSink_(job.manifest(), *job.peer(), *stored.destination_root)->cancel();
    }
}

void DefaultTransferCoordinator::notifyCancellation(const RunningRef& running, const TransferManifest& manifest) {
    // However this ends, a run waiting for the notice goes on.
    struct Told {
        Running& run;
        ~Told() { run.notified.complete(); }
    } told{*running};
    std::shared_ptr<session::SecureSession> session;
    {
        std::lock_guard guard(lock_);
        session = running->session;
    }
    if (!session) {
        return;
    }
    // The peer gets the time to take the notice while it takes bytes at all; once it stops, the
    // session is closed under the notice, which also ends a write of the run that holds the
    // session's send lock.
    std::jthread deadline([this, session](std::stop_token stop) {
        closeOnceStalled(
            *clock_, kCancelNoticeMs, kCancelNoticeMostMs, [&session] { return session->delivery().acknowledged; },
            [&session] { session->close(); }, std::move(stop));
    });
    std::exception_ptr unexpected;
    try {
        session->send(wire::TransferCancel(wire::TransferBinding::of(manifest)));
    } catch (const session::TransportException&) {
        // Closed by the deadline or by the peer: the peer sees the connection end instead.
    } catch (...) {
        unexpected = std::current_exception();
    }
    // Once the notice is out, not before: giving a receive up ends its chunk writes, and the receive
    // with them, which must not race the notice. A receive that ends before this stores what it
    // verified, for the cancel to discard.
    running->abandon.request_stop();
    session->close();
    deadline.request_stop();
    deadline.join();
    if (unexpected) {
        std::rethrow_exception(unexpected);
    }
}

} // namespace tandrel::transfer
