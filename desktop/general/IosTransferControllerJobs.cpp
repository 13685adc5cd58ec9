/*
 * Passes the user's decisions about jobs to the coordinator and keeps the controller's own records
 * in step with it. Simple calls go through onCoordinator; receiving, accept and resume have
 * coroutines of their own, because they also change fields under the lifecycle_ lock. Accept and
 * resume note the job in backgroundRequests_ before they call the coordinator and take it out
 * again when that call fails. A rejected resume is also kept in resumeRefusal_, so that
 * clearSettledResumeRefusal can take its message down once the job has moved on.
 */
#include "desktop/general/IosTransferController.h"

#include "desktop/general/GeneralFailureText.h"
#include "transfer/stream/TransferResumeRejected.h"

#include <algorithm>

namespace tandrel::ios {

// One call on the current coordinator, off the main thread; nothing without a running stack.
void IosTransferController::onCoordinator(std::function<void(Coordinator&, std::stop_token)> call) {
    perform([this, call = std::move(call)](std::stop_token stop) { return runCoordinatorCall(std::move(stop), call); });
}

QCoro::Task<> IosTransferController::runCoordinatorCall(std::stop_token stop,
                                                        std::function<void(Coordinator&, std::stop_token)> call) {
    // No lifecycle_ lock is taken here, so a stop may clear the field during the call. The local
    // pointer keeps the object alive until the call returns.
    const auto coordinator = coordinator_;
    if (coordinator == nullptr) {
        co_return;
    }
    auto calling = onThread(stop, [coordinator, call](std::stop_token inner) { call(*coordinator, inner); });
    co_await calling;
}

void IosTransferController::confirmIdentity(const std::string& id, bool accepted) {
    onCoordinator(
        [id, accepted](Coordinator& coordinator, std::stop_token) { coordinator.confirmIdentity(id, accepted); });
}

void IosTransferController::reject(const std::string& jobId) {
    onCoordinator([jobId](Coordinator& coordinator, std::stop_token) { coordinator.reject(jobId); });
}

void IosTransferController::pause(const std::string& jobId) {
    onCoordinator(
        [jobId](Coordinator& coordinator, std::stop_token stop) { coordinator.pause(jobId, std::move(stop)); });
}

void IosTransferController::cancel(const std::string& jobId) {
    onCoordinator(
        [jobId](Coordinator& coordinator, std::stop_token stop) { coordinator.cancel(jobId, std::move(stop)); });
}

void IosTransferController::receiving(bool enabled) {
    perform([this, enabled](std::stop_token stop) { return runReceiving(std::move(stop), enabled); });
}

// The coordinator is switched first: if that throws, the setting is neither stored nor shown.
// Without a coordinator the choice is still stored and shown.
QCoro::Task<> IosTransferController::runReceiving(std::stop_token stop, bool enabled) {
    auto locking = lifecycle_.lock(stop);
    auto guard = co_await locking;
    if (const auto coordinator = coordinator_) {
        auto switching = onPool(stop, [coordinator, enabled] { coordinator->setReceivingEnabled(enabled); });
        co_await switching;
    }
    if (defaults_ != nullptr) {
        defaults_->setValue("tandrel.receiving", enabled);
        defaults_->sync();
    }
    update([enabled](ui::GeneralTransferState& state) { state.receiving = enabled; });
    // The advertisement is reset when the stack stops, so there is something to publish only while
    // one is set. Discovery works on a copy, which leaves the field free to change meanwhile.
    if (advertisement_) {
        advertisement_ = advertisement_->withAcceptingTransfers(enabled);
        auto publishing = onPool(
            stop, [discovery = discovery_, advertisement = *advertisement_] { discovery->update(advertisement); });
        co_await publishing;
    }
}

void IosTransferController::accept(const std::string& jobId) {
    perform([this, jobId](std::stop_token stop) { return runAccept(std::move(stop), jobId); });
}

QCoro::Task<> IosTransferController::runAccept(std::stop_token stop, std::string jobId) {
    auto locking = lifecycle_.lock(stop);
    auto guard = co_await locking;
    // Noted before the coordinator is asked, so the id is already there for anything that runs
    // while the call below is awaited.
    backgroundRequests_.insert(jobId);
    const auto coordinator = coordinator_;
    if (coordinator == nullptr) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        auto accepting = onPool(stop, [coordinator, jobId] { coordinator->accept(jobId); });
        co_await accepting;
    } catch (...) {
        failure = std::current_exception();
    }
    // A job that could not be accepted must not stay among the background requests; the failure
    // itself still goes to the runner.
    if (failure) {
        backgroundRequests_.erase(jobId);
        std::rethrow_exception(failure);
    }
}

void IosTransferController::resume(const std::string& jobId) {
    perform([this, jobId](std::stop_token stop) { return runResume(std::move(stop), jobId); });
}

QCoro::Task<> IosTransferController::runResume(std::stop_token stop, std::string jobId) {
    // The lock covers only the bookkeeping. A resumed send waits for the other device's answer,
    // and holding the lock that long would hold up a stop or the move to the background.
    std::shared_ptr<Coordinator> coordinator;
    {
        auto locking = lifecycle_.lock(stop);
        auto guard = co_await locking;
        backgroundRequests_.insert(jobId);
        coordinator = coordinator_;
    }
    if (coordinator == nullptr) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        auto resuming = onThread(stop, [coordinator, jobId](std::stop_token inner) {
            // The list is kept in a local because the job pointer refers into it. An id that is
            // not found counts as not sending, and the coordinator still gets the resume call.
            const auto jobs = coordinator->jobs().value();
            const auto* job = jobs.find(jobId);
            const bool sending = job != nullptr && job->direction() == transfer::TransferDirection::SEND;
            coordinator->resume(jobId, inner);
            // A receive's resume has its sender's answer already; a send's comes with its request.
            if (sending) {
                coordinator->awaitAnswer(jobId, inner);
            }
        });
        co_await resuming;
    } catch (...) {
        // The exception is stored because C++ allows no co_await inside a handler, and taking the
        // lock below needs one.
        failure = std::current_exception();
    }
    if (failure) {
        auto locking = lifecycle_.lock(stop);
        auto guard = co_await locking;
        backgroundRequests_.erase(jobId);
        // The refusal is shown by the runner; it is about this job, and goes once the job goes on.
        try {
            std::rethrow_exception(failure);
        } catch (const transfer::TransferResumeRejected& refused) {
            // The text is kept along with the id because clearSettledResumeRefusal recognizes its
            // own message by comparing it with the one shown.
            resumeRefusal_ = ResumeRefusal{jobId, generalFailureText(refused)};
            // The job may have gone on before the refusal reached here: check once it shows.
            post([this] { clearSettledResumeRefusal(currentJobs()); });
        } catch (...) {
            // Any other failure is about no job in particular.
        }
        std::rethrow_exception(failure);
    }
}

// Takes the message down only when the job is listed and no longer PAUSED. For a refused job that
// is still PAUSED it stays; once the list has the job as TRANSFERRING, both the record and the
// message go. A job missing from the list changes nothing.
void IosTransferController::clearSettledResumeRefusal(const std::vector<transfer::TransferJob>& jobs) {
    if (!resumeRefusal_) {
        return;
    }
    // The message must therefore be showing before this runs; called earlier, it would drop the
    // record and the message would stay.
    if (state_.value().error != std::optional<std::string>(resumeRefusal_->text)) {
        // Another text took the banner's place: nothing of it is left to clear.
        resumeRefusal_.reset();
        return;
    }
    const auto job = std::find_if(jobs.begin(), jobs.end(), [this](const transfer::TransferJob& each) {
        return each.id() == resumeRefusal_->jobId;
    });
    if (job != jobs.end() && job->state() != transfer::TransferJobState::PAUSED) {
        resumeRefusal_.reset();
        update([](ui::GeneralTransferState& state) { state.error.reset(); });
    }
}

void IosTransferController::refresh() {
    perform([this](std::stop_token stop) { return runRefresh(std::move(stop)); });
}

QCoro::Task<> IosTransferController::runRefresh(std::stop_token) {
    // Without the permission a new start would not help, so the user is sent to the settings page
    // instead.
    if (state_.value().discovery.status() == device::DiscoveryStatus::PERMISSION_DENIED) {
        // The callback may run after the controller is gone; the weak pointer is checked before
        // `this` is used.
        std::weak_ptr<int> alive = alive_;
        openSettingsPage_([this, alive](bool opened) {
            if (!opened && !alive.expired()) {
                showError("Ayarlar açılamadı.");
            }
        });
        co_return;
    }
    auto starting = startAndWait();
    co_await starting;
}

} // namespace tandrel::ios
