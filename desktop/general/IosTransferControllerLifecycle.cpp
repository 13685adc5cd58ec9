/*
 * Takes the transfer stack down and decides when it has to go: on the way to the background or
 * when protected data becomes unavailable. The coroutines behind these events take the lifecycle_
 * lock; checkpointAndStop and stopUnlocked take none and are called with it held. In the
 * background the stack stays up only for a leased job that is still transferring or verifying;
 * otherwise a checkpoint goes to backgroundSnapshot_ and everything is closed. Bringing the stack
 * back is left to start and startAndWait.
 */
#include "desktop/general/IosTransferController.h"

#include "desktop/services/SystemLog.h"

namespace tandrel::ios {

// Releases the stack in reverse order of building. Every step runs whatever the earlier ones did;
// the failure that leaves is the last one. The fields go first, before anything can suspend, so
// work that runs meanwhile already sees no stack.
QCoro::Task<> IosTransferController::stopUnlocked(std::stop_token) {
    const auto listener = std::exchange(listener_, nullptr);
    Job loop = std::exchange(listenerJob_, Job());
    const auto coordinator = coordinator_;
    setCoordinator(nullptr);
    // The field store_ is cleared only further down, after the coordinator has closed and the last
    // job details are published.
    const auto store = store_;
    advertisement_.reset();
    qr_.set(std::nullopt);
    update([](ui::GeneralTransferState& state) {
        state.ready = false;
        state.identity.reset();
        state.incoming.reset();
        state.connectionAddress.reset();
    });

    std::exception_ptr failure;
    try {
        // The steps get an empty stop token, so a stop request to the caller can't cut the release
        // short.
        auto stopping = onPool(std::stop_token(), [discovery = discovery_] { discovery->stop(); });
        co_await stopping;
    } catch (...) {
        failure = std::current_exception();
    }
    // The listener is closed before its job is joined, since a loop still waiting on it could keep
    // the join from ending.
    try {
        if (listener != nullptr) {
            listener->close();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    loop.cancel();
    auto joining = loop.join();
    co_await joining;
    try {
        // The job list is read after the close, so it holds the jobs' final states, and it is
        // published while the store is still open. Closing the store first would lose that last
        // write.
        if (coordinator != nullptr) {
            auto closing = onPool(std::stop_token(), [coordinator] { coordinator->close(); });
            co_await closing;
            if (store != nullptr) {
                auto publishing = publishDetails(std::stop_token(), store, coordinator->jobs().value().jobs());
                co_await publishing;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    store_ = nullptr;
    try {
        if (store != nullptr) {
            auto closing = onPool(std::stop_token(), [store] { store->close(); });
            co_await closing;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    finishBackgroundWork(false);
    backgroundRequests_.clear();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The checkpoint has to come first, because stopUnlocked drops the coordinator it is taken from.
// With no coordinator an earlier snapshot is kept: when protected data goes away and the app then
// enters the background, the second call leaves the first one's snapshot in place.
QCoro::Task<> IosTransferController::checkpointAndStop(std::stop_token stop) {
    if (const auto coordinator = coordinator_) {
        auto checkpointing =
            onPool(std::stop_token(), [coordinator] { return coordinator->checkpointForBackground(); });
        backgroundSnapshot_ = co_await checkpointing;
    }
    auto stopping = stopUnlocked(stop);
    co_await stopping;
}

void IosTransferController::activate() {
    // In the computer mode the transfer stack is not started, even when there is no computerMode_
    // object to wake.
    if (legacy_.value()) {
        if (computerMode_ != nullptr) {
            computerMode_->startDiscovery();
            computerMode_->refreshLibrary();
        }
        return;
    }
    start();
}

Job IosTransferController::background() {
    return perform([this](std::stop_token stop) { return runBackground(std::move(stop)); });
}

QCoro::Task<> IosTransferController::runBackground(std::stop_token stop) {
    // Done before the lock is awaited, so that another lifecycle step in progress doesn't delay
    // it.
    if (legacy_.value() && computerMode_ != nullptr) {
        computerMode_->pause();
        computerMode_->stopDiscovery();
    }
    auto locking = lifecycle_.lock(stop);
    auto guard = co_await locking;
    backgrounded_ = true;
    qr_.set(std::nullopt);
    update([](ui::GeneralTransferState& state) { state.connectionAddress.reset(); });

    const auto coordinator = coordinator_;
    std::vector<transfer::TransferJob> others;
    bool continues = false;
    // The lease belongs to one job, and only that job can keep the stack alive. With the leased
    // job TRANSFERRING, a second one TRANSFERRING, a third PAUSED and a fourth finished, the stack
    // continues and only the second is collected for pausing.
    if (coordinator != nullptr && backgroundWork_ && backgroundWork_->lease->canContinue()) {
        const transfer::TransferJobList list = coordinator->jobs().value();
        const auto* leased = list.find(backgroundWork_->id);
        continues = leased != nullptr && (leased->state() == transfer::TransferJobState::TRANSFERRING ||
                                          leased->state() == transfer::TransferJobState::VERIFYING);
        for (const auto& job : list.jobs()) {
            if (job.id() != backgroundWork_->id && !job.terminal() &&
                job.state() != transfer::TransferJobState::PAUSED) {
                others.push_back(job);
            }
        }
    }
    if (!continues) {
        auto stopping = checkpointAndStop(stop);
        co_await stopping;
        co_return;
    }
    for (const auto& job : others) {
        auto pausing = onThread(
            stop, [coordinator, id = job.id()](std::stop_token inner) { coordinator->pauseForBackground(id, inner); });
        co_await pausing;
    }
    // Receiving is switched off in the coordinator alone; the stored setting and the shown state
    // keep the user's choice.
    auto stopping = onPool(stop, [coordinator, discovery = discovery_] {
        coordinator->setReceivingEnabled(false);
        discovery->stop();
    });
    co_await stopping;
    systemLog("TANDREL_BACKGROUND_CONTINUE");
}

Job IosTransferController::protectedDataUnavailable() {
    return perform([this](std::stop_token stop) { return runProtectedDataUnavailable(std::move(stop)); });
}

// Unlike runBackground, this makes no exception for a leased job: while the device is locked, iOS
// can refuse access to protected files, so the whole stack goes.
QCoro::Task<> IosTransferController::runProtectedDataUnavailable(std::stop_token stop) {
    if (legacy_.value() && computerMode_ != nullptr) {
        computerMode_->pause();
    }
    auto locking = lifecycle_.lock(stop);
    auto guard = co_await locking;
    protectedDataBlocked_ = true;
    auto stopping = checkpointAndStop(stop);
    co_await stopping;
}

Job IosTransferController::protectedDataAvailable(bool active) {
    return perform([this, active](std::stop_token stop) { return runProtectedDataAvailable(std::move(stop), active); });
}

QCoro::Task<> IosTransferController::runProtectedDataAvailable(std::stop_token stop, bool active) {
    {
        // The scope releases the lock before the start below, which could otherwise wait for a
        // lock that this coroutine holds.
        auto locking = lifecycle_.lock(stop);
        auto guard = co_await locking;
        protectedDataBlocked_ = false;
    }
    // When not active, only the block is lifted and nothing is started here.
    if (active) {
        auto starting = startAndWait();
        co_await starting;
    }
}

} // namespace tandrel::ios
