#include "transfer/coordinator/DefaultTransferCoordinator.h"

#include "device/DiscoveryTxt.h"
#include "runtime/CancelledError.h"
#include "runtime/Failure.h"
#include "runtime/SystemClock.h"
#include "transfer/coordinator/CoordinatorPeers.h"

#include <utility>
#include <variant>

namespace tandrel::transfer {

using State = TransferJobState;

void DefaultTransferCoordinator::Running::cancel() {
    task.cancel();
    stop.request_stop();
}

void DefaultTransferCoordinator::Running::join() {
    if (incoming) {
        ended.wait({});
    } else {
        task.join();
    }
}

DefaultTransferCoordinator::DefaultTransferCoordinator(std::shared_ptr<store::Store> store,
                                                       std::shared_ptr<TransferConnections> connections,
                                                       std::shared_ptr<ContentReader> contentAccess,
                                                       TransferAdmission::Destination destination,
                                                       SinkFactory createSink, std::shared_ptr<runtime::Clock> clock)
    : store_(std::move(store)), connections_(std::move(connections)), contentAccess_(std::move(contentAccess)),
      createSink_(std::move(createSink)), clock_(clock ? std::move(clock) : std::make_shared<runtime::SystemClock>()),
      admission_(std::move(destination), TransferAdmission::kDefaultConfirmationMs, TransferAdmission::allKinds(),
                 std::shared_ptr<const TransferResumePolicy>(store_, &store_->transfers()), clock_),
      // What escapes one of the coordinator's threads ends that thread and nothing else.
      scope_([](std::exception_ptr) {}) {
    scope_.launch([this](std::stop_token) {
        try {
            recoverAndReload();
            initialized_.complete();
        } catch (...) {
            initialized_.fail(std::current_exception());
        }
    });
    scope_.launch([this](std::stop_token stop) { schedule(std::move(stop)); });
}

DefaultTransferCoordinator::~DefaultTransferCoordinator() {
    scope_.close();
}

void DefaultTransferCoordinator::ready(std::stop_token stop) {
    initialized_.wait(std::move(stop));
}

// The change path: store, then memory, then observers.

void DefaultTransferCoordinator::update(const std::string& id, TransferJobEvent event, bool write) {
    const auto* resumed = std::get_if<TransferJobEvent::Resume>(&event.value());
    const bool underWay = std::holds_alternative<TransferJobEvent::Accepted>(event.value()) ||
                          (resumed != nullptr && !resumed->automatic);
    // A finish's results go into the job, not into a copy of their own.
    TransferJob next = records_.at(id).transition(std::move(event));
    if (write) {
        persist(next);
    }
    records_.put(id, std::move(next));
    publish();
    if (auto* reconnect = reconnects_.find(id); reconnect != nullptr && underWay) {
        // Under way again, or resumed by its user: a later outage backs off from the start.
        reconnect->tries = 0;
        reconnect->signalled = false;
    }
}

void DefaultTransferCoordinator::persist(const TransferJob& job) {
    if (const auto* row = rowIds_.find(job.id())) {
        store_->transfers().state(*row, job.state(), job.pauseReason(), job.rejection(), job.failure());
    } else if (!job.peer()) {
        store_->transfers().draftState(job);
    }
    // A job whose peer is known but whose row is not made yet has nothing stored to write.
}

void DefaultTransferCoordinator::publish() {
    std::vector<TransferJob> newestFirst;
    const auto& entries = records_.entries();
    newestFirst.reserve(entries.size());
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        newestFirst.push_back(entry->second);
    }
    snapshots_.stage(TransferJobList(std::move(newestFirst)));
}

void DefaultTransferCoordinator::change(const std::string& id, const TransferJobEvent& event) {
    std::lock_guard guard(lock_);
    update(id, event);
}

void DefaultTransferCoordinator::change(const std::string& id, const Running& run, const TransferJobEvent& event) {
    std::lock_guard guard(lock_);
    requireOwned(run);
    update(id, event);
}

void DefaultTransferCoordinator::requireOwned(const Running& run) {
    if (run.stopped) {
        throw runtime::CancelledError();
    }
}

void DefaultTransferCoordinator::endStoppedRun(const Running& run, bool notifying) {
    if (notifying) {
        run.notified.wait({});
    }
    throw runtime::CancelledError();
}

void DefaultTransferCoordinator::requireOpen() const {
    if (closing_) {
        throw runtime::StateError("transfer coordinator is closed");
    }
}

// Start-up.

void DefaultTransferCoordinator::recoverAndReload() {
    std::lock_guard guard(lock_);
    auto& transfers = store_->transfers();
    transfers.recoverInterrupted();
    // Oldest first, so that the newest job ends up first in the published list.
    const auto rows = transfers.all();
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        auto job = transfers.job(row->id);
        const auto id = job.id();
        records_.put(id, job);
        rowIds_.put(id, row->id);
        if (job.direction() != TransferDirection::SEND || job.terminal()) {
            continue;
        }
        if (!job.peer()) {
            throw runtime::StateError("stored send has no peer");
        }
        std::optional<device::DeviceEndpoint> fallback;
        if (const auto peer = store_->peerByKey(row->remote_key)) {
            fallback = lastEndpoint(*peer);
        }
        outgoing_.put(id, Outgoing{SelectedContent(job.manifest(), transfers.sources(row->id)),
                                   nearbyTarget(*job.peer()), row->remote_name, fallback});
    }
    const auto drafts = transfers.drafts();
    for (auto draft = drafts.rbegin(); draft != drafts.rend(); ++draft) {
        const auto id = draft->job().id();
        if (records_.contains(id)) {
            throw runtime::StateError("draft was already paired");
        }
        records_.put(id, draft->job());
        if (!draft->job().terminal()) {
            outgoing_.put(id, Outgoing{draft->content(), draft->target(), draft->name(), std::nullopt});
        }
    }
    publish();
}

// The send scheduler: one run at a time, in the order jobs first arrived.

void DefaultTransferCoordinator::schedule(std::stop_token stop) {
    initialized_.wait(stop);
    for (;;) {
        wake_.wait(stop);
        // After a run the next job is selected at once, without waiting for a wake-up.
        for (auto run = startNext(); run; run = startNext()) {
            run->join();
        }
    }
}

std::optional<runtime::Task> DefaultTransferCoordinator::startNext() {
    std::lock_guard guard(lock_);
    if (closing_) {
        return std::nullopt;
    }
    for (const auto& [key, outgoing] : outgoing_.entries()) {
        const std::string id = key;
        const auto state = records_.at(id).state();
        if (running_.contains(id) || (state != State::QUEUED && state != State::CONNECTING)) {
            continue;
        }
        std::shared_ptr<TransferAdmission::SendingSlot> slot = admission_.reserveSending();
        if (!slot) {
            // A receive or another send holds the slot; its end wakes the scheduler again.
            return std::nullopt;
        }
        auto running = std::make_shared<Running>(false);
        // The run takes the lock first, so it begins only once its record is in place.
        running->task = scope_.launch([this, id, slot](std::stop_token runStop) { send(id, slot, runStop); });
        running_.put(id, running);
        return running->task;
    }
    return std::nullopt;
}

// Closing.

void DefaultTransferCoordinator::close() {
    std::exception_ptr failure;
    try {
        initialized_.wait({});
        std::vector<RunningRef> runs;
        {
            std::lock_guard guard(lock_);
            closing_ = true;
            for (const auto& [id, job] : records_.snapshot()) {
                if (!job.terminal() && job.state() != State::PAUSED) {
                    update(id, TransferJobEvent::Pause{TransferPauseReason::BACKGROUND});
                }
            }
            for (const auto& [id, running] : running_.entries()) {
                runs.push_back(running);
            }
        }
        admission_.setReceivingEnabled(false);
        // An open code prompt is withdrawn, not answered: a no would reach the peer as its user's
        // rejection of the code, where only the connection has gone.
        if (const auto prompt = confirmation_.value()) {
            prompt->decision().fail(std::make_exception_ptr(runtime::CancelledError()));
        }
        for (const auto& running : runs) {
            closeSession(running);
            running->cancel();
            running->join();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    scope_.close();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void DefaultTransferCoordinator::closeSession(const RunningRef& running) {
    std::shared_ptr<session::SecureSession> session;
    {
        std::lock_guard guard(lock_);
        session = running->session;
    }
    if (session) {
        session->close();
    }
}

} // namespace tandrel::transfer
