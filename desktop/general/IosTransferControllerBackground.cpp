/*
 * Ties one transfer at a time to a background lease and stops the stack when that lease is over.
 * Job updates reach refreshBackgroundWork, which reports progress to the lease, ends it with its
 * job, or begins one for a requested job. An expiry arrives through the callback given to begin
 * and becomes a task that pauses the job first and finishes the lease after. Both paths meet in
 * finishBackgroundWork, and once the app is backgrounded both lead to checkpointAndStop under
 * `lifecycle`.
 */
#include "desktop/general/IosTransferController.h"

#include "transfer/model/TransferItemStatus.h"

#include <algorithm>

namespace tandrel::ios {
namespace {

bool moving(const transfer::TransferJob& job) {
    return job.state() == transfer::TransferJobState::TRANSFERRING ||
           job.state() == transfer::TransferJobState::VERIFYING;
}

} // namespace

// Called under `lifecycle` for the current coordinator's latest jobs: the lease follows its job,
// ends with it, and passes to the next requested job that moves data while the app is in front.
void IosTransferController::refreshBackgroundWork(const std::shared_ptr<Coordinator>& coordinator,
                                                  const std::vector<transfer::TransferJob>& jobs) {
    for (const auto& job : jobs) {
        if (job.terminal()) {
            backgroundRequests_.erase(job.id());
        }
    }
    if (backgroundWork_) {
        const auto found = std::find_if(jobs.begin(), jobs.end(), [this](const transfer::TransferJob& job) {
            return job.id() == backgroundWork_->id;
        });
        // Progress goes out before the check for an ending, so the lease also sees the job's last
        // state.
        if (found != jobs.end()) {
            backgroundWork_->lease->progress(*found);
        }
        // A job gone from the list ends its lease like a paused one, and counts as no success.
        if (found == jobs.end() || found->terminal() || found->state() == transfer::TransferJobState::PAUSED) {
            // COMPLETED alone is not enough: with three results of which one carries a failure,
            // the lease finishes with false.
            const bool success =
                found != jobs.end() && found->state() == transfer::TransferJobState::COMPLETED &&
                std::none_of(found->results().begin(), found->results().end(),
                             [](const transfer::TransferItemResult& result) { return result.failure().has_value(); });
            finishBackgroundWork(success);
            if (backgrounded_) {
                // The caller holds `lifecycle`, which is not reentrant, so the stop is a task of
                // its own that waits for the lock.
                perform(
                    [this, coordinator](std::stop_token stop) { return stopAfterLease(std::move(stop), coordinator); });
                return;
            }
        }
    }
    if (backgroundWork_ || backgrounded_) {
        return;
    }
    const auto requested = std::find_if(jobs.begin(), jobs.end(), [this](const transfer::TransferJob& job) {
        return backgroundRequests_.contains(job.id()) && moving(job);
    });
    if (requested == jobs.end()) {
        return;
    }
    const std::string id = requested->id();
    // The request is used up even when no lease is granted, so later job updates do not ask again
    // for it.
    backgroundRequests_.erase(id);
    std::weak_ptr<int> alive = alive_;
    auto lease = backgroundExecution_->begin(*requested, [this, alive, id](bool user) {
        if (!alive.expired()) {
            backgroundExpired(id, user);
        }
    });
    if (lease != nullptr) {
        backgroundWork_ = BackgroundWork{id, lease};
        lease->progress(*requested);
    }
}

QCoro::Task<> IosTransferController::stopAfterLease(std::stop_token stop, std::shared_ptr<Coordinator> coordinator) {
    auto locking = lifecycle_.lock(stop);
    auto guard = co_await locking;
    // All three are checked again because the wait for the lock leaves time for a return to the
    // front, another coordinator or a new lease.
    if (backgrounded_ && coordinator_ == coordinator && !backgroundWork_) {
        auto stopping = checkpointAndStop(stop);
        co_await stopping;
    }
}

void IosTransferController::finishBackgroundWork(bool success) {
    if (!backgroundWork_) {
        return;
    }
    // The field is emptied before finish is called, so anything that call sets off already finds
    // no work held.
    const BackgroundWork work = *std::exchange(backgroundWork_, std::nullopt);
    backgroundRequests_.erase(work.id);
    work.lease->finish(success);
}

void IosTransferController::backgroundExpired(const std::string& id, bool user) {
    perform([this, id, user](std::stop_token stop) { return runBackgroundExpired(std::move(stop), id, user); });
}

QCoro::Task<> IosTransferController::runBackgroundExpired(std::stop_token stop, std::string id, bool user) {
    auto locking = lifecycle_.lock(stop);
    auto guard = co_await locking;
    // While this task waited, the lease may have ended or passed to another job, which must not be
    // paused for it.
    if (!backgroundWork_ || backgroundWork_->id != id) {
        co_return;
    }
    if (const auto coordinator = coordinator_) {
        auto pausing = onThread(stop, [coordinator, id, user](std::stop_token inner) {
            if (user) {
                coordinator->pause(id, inner);
            } else {
                coordinator->pauseForBackground(id, inner);
            }
        });
        co_await pausing;
    }
    finishBackgroundWork(false);
    // The lock is already held here, so the stop is awaited directly instead of through
    // stopAfterLease.
    if (backgrounded_) {
        auto stopping = checkpointAndStop(stop);
        co_await stopping;
    }
}

} // namespace tandrel::ios
