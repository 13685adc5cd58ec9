/*
 * Carries one transfer job through the background by holding system tasks for it and telling its
 * owner when their time runs out. beginLimited takes the limited task, beginContinued registers a
 * launch handler and submits a request, and attach replaces the limited task with the continued
 * one once the system launches it. progress keeps its counts even before that launch, so attach
 * can pass on the latest. closed_ and expired_ are never reset: expire reports to the owner at
 * most once, and finish lets go of whatever is still held. Both begin methods use weak_from_this,
 * so a shared_ptr must already own the lease.
 */
#include "desktop/services/SystemBackgroundLease.h"

#include "desktop/services/BuildSettings.h"
#include "runtime/Failure.h"

#include <QUuid>
#include <algorithm>

namespace tandrel::ios {

namespace {

constexpr std::string_view kLimitedTaskName = "Tandrel aktarımı";
constexpr std::string_view kVerifyingSubtitle = "Doğrulanıyor";

std::string flag(bool value) {
    return value ? "true" : "false";
}

} // namespace

SystemBackgroundLease::SystemBackgroundLease(std::shared_ptr<BackgroundTaskSystem> system, std::string title,
                                             std::string subtitle, BackgroundExpiry expiration)
    : system_(std::move(system)), title_(std::move(title)), subtitle_(std::move(subtitle)),
      expiration_(std::move(expiration)) {}

SystemBackgroundLease::~SystemBackgroundLease() = default;

void SystemBackgroundLease::requireMainThread() const {
    if (!system_->isMainThread()) {
        throw runtime::StateError("Check failed.");
    }
}

// A request that is only submitted does not count here, so a caller that accepts a launch still to
// come must also ask pending().
bool SystemBackgroundLease::canContinue() const {
    return !closed_ && !expired_ && (limited_ != kInvalidBackgroundTask || continued_ != nullptr);
}

void SystemBackgroundLease::beginLimited() {
    std::weak_ptr<SystemBackgroundLease> weak = weak_from_this();
    // The id is checked because an expiry can arrive after endLimited gave the task up; by then it
    // no longer concerns the lease.
    limited_ = system_->beginLimited(std::string(kLimitedTaskName), [weak] {
        if (auto lease = weak.lock(); lease && lease->limited_ != kInvalidBackgroundTask) {
            lease->expire(false);
        }
    });
    emitBackgroundEvent("TANDREL_BACKGROUND_LIMITED granted=" + flag(limited_ != kInvalidBackgroundTask));
}

void SystemBackgroundLease::beginContinued() {
    // The random part gives each request an identifier of its own, so the cancel in finish names
    // this lease's request and no other.
    const std::string identifier = std::string(bundleIdentifier()) + ".transfer." +
                                   QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    // The system's registration must not keep a lease alive that nobody holds.
    std::weak_ptr<SystemBackgroundLease> weak = weak_from_this();
    const bool registered = system_->registerContinued(identifier, [weak](std::shared_ptr<ContinuedTask> task) {
        auto lease = weak.lock();
        // The launch can come after the lease is gone. Nobody else holds the task then, so it is
        // completed here as failed.
        if (lease == nullptr || task == nullptr) {
            if (task != nullptr) {
                task->complete(false);
            }
            return;
        }
        lease->attach(std::move(task));
    });
    if (!registered) {
        emitBackgroundEvent("TANDREL_BACKGROUND_CONTINUED registered=false");
        return;
    }
    // Kept so that finish can withdraw the request if it is still waiting to launch.
    requestId_ = identifier;
    const SubmitResult result = system_->submitContinued({identifier, title_, subtitle_});
    pending_ = result.submitted;
    emitBackgroundEvent("TANDREL_BACKGROUND_CONTINUED submitted=" + flag(result.submitted) +
                        " code=" + std::to_string(result.code));
}

// Runs when the system launches the continued task. pending_ is cleared first, since a launched
// request is no longer one to cancel; a lease already finished or expired turns the task away as
// failed.
void SystemBackgroundLease::attach(std::shared_ptr<ContinuedTask> task) {
    pending_ = false;
    if (closed_ || expired_) {
        task->complete(false);
        return;
    }
    continued_ = task;
    std::weak_ptr<SystemBackgroundLease> weak = weak_from_this();
    std::weak_ptr<ContinuedTask> weakTask = task;
    const auto system = system_;
    // The lease owns the task and the task holds these handlers, so they capture both weakly;
    // strong captures would form a cycle. runOnMain brings the call to the thread where the
    // lease's state may be touched.
    task->setExpirationHandler([weak, weakTask, system] {
        system->runOnMain([weak, weakTask] {
            auto lease = weak.lock();
            auto expiring = weakTask.lock();
            if (lease != nullptr) {
                lease->expire(expiring != nullptr && expiring->cancelled());
            }
        });
    });
    task->setCancellationHandler([weak, system] {
        system->runOnMain([weak] {
            if (auto lease = weak.lock()) {
                lease->expire(true);
            }
        });
    });
    // Brings the new task up to date with counts made before it existed: 0 of 1 if progress has
    // not run yet.
    task->setProgress(countTotal_, countCompleted_);
    // The limited task goes only now that the continued one is held, so there is no gap between
    // them.
    endLimited();
    emitBackgroundEvent("TANDREL_BACKGROUND_CONTINUED granted=true");
}

void SystemBackgroundLease::progress(const transfer::TransferJob& job) {
    requireMainThread();
    if (closed_) {
        return;
    }
    const auto& manifest = job.manifest();
    // A missing or zero byte total switches both numbers to items. The total is then at least 1,
    // which keeps the clamp's upper bound below from going under 0.
    const std::optional<std::int64_t> knownBytes =
        manifest.totalBytes() && *manifest.totalBytes() > 0 ? manifest.totalBytes() : std::nullopt;
    const std::int64_t total =
        knownBytes ? *knownBytes : std::max<std::int64_t>(static_cast<std::int64_t>(manifest.entries().size()), 1);
    // The display reaches its end only once the job has completed, not while it verifies.
    const std::int64_t done = knownBytes ? job.progress().bytes() : job.progress().processedItems();
    // With 1000 of 1000 bytes done while verifying, this gives 999; only COMPLETED gives 1000.
    const std::int64_t completed =
        job.state() == transfer::TransferJobState::COMPLETED ? total : std::clamp<std::int64_t>(done, 0, total - 1);
    countTotal_ = total;
    countCompleted_ = completed;
    if (continued_ != nullptr) {
        continued_->setProgress(total, completed);
        continued_->updateTitle(
            title_, job.state() == transfer::TransferJobState::VERIFYING ? std::string(kVerifyingSubtitle) : subtitle_);
    }
}

// Only marks the lease and calls the owner; the tasks stay held until finish. When a cancellation
// and an expiry both arrive, the first one decides the value of user and the second is ignored.
void SystemBackgroundLease::expire(bool user) {
    if (closed_ || expired_) {
        return;
    }
    expired_ = true;
    emitBackgroundEvent("TANDREL_BACKGROUND_EXPIRED user=" + flag(user));
    // A copy: the callback usually finishes the lease, which clears the member.
    if (const BackgroundExpiry expiration = expiration_) {
        expiration(user);
    }
}

// Ends the lease for good; a second call does nothing. closed_ is set before the tasks are
// touched, so a late expiry or launch finds the lease closed.
void SystemBackgroundLease::finish(bool success) {
    requireMainThread();
    if (closed_) {
        return;
    }
    closed_ = true;
    expiration_ = nullptr;
    if (continued_ != nullptr) {
        // The handlers are removed before complete, so ending the task cannot call back into the
        // lease.
        continued_->setExpirationHandler(nullptr);
        continued_->setCancellationHandler(nullptr);
        continued_->complete(success);
    }
    continued_ = nullptr;
    if (pending_ && requestId_) {
        system_->cancelContinued(*requestId_);
    }
    pending_ = false;
    endLimited();
    emitBackgroundEvent("TANDREL_BACKGROUND_END success=" + flag(success));
}

void SystemBackgroundLease::endLimited() {
    if (limited_ == kInvalidBackgroundTask) {
        return;
    }
    // Cleared first, so each limited task is ended exactly once.
    const BackgroundTaskId task = limited_;
    limited_ = kInvalidBackgroundTask;
    system_->endLimited(task);
}

} // namespace tandrel::ios
