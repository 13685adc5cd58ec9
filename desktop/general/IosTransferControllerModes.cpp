/*
 * Moves the controller between the general transfer stack and the computer mode, and makes the
 * changes that go with it, such as a new device name or a forgotten peer. Public calls hand a
 * coroutine to perform, and the coroutines take lifecycle_ before touching the stack. Entering the
 * computer mode and renaming check requireIdle under that lock, then stop the stack. Starting
 * again comes after the lock's block has ended.
 */
#include "desktop/general/IosTransferController.h"

#include "runtime/Failure.h"

#include <QString>

#include <string>
#include <string_view>

namespace tandrel::ios {

namespace {

constexpr std::string_view kBusy = "an active transfer must finish first";

} // namespace

// The general stack may be replaced only while nothing is being prepared, asked or moved.
bool IosTransferController::idle() const {
    bool idle = !state_.value().selectionBusy;
    if (idle && coordinator_ != nullptr) {
        // An open identity question or an unanswered incoming offer counts as activity even when
        // no job is listed yet.
        idle = coordinator_->verification().value() == nullptr && coordinator_->incoming().value() == nullptr;
        const transfer::TransferJobList list = coordinator_->jobs().value();
        for (const auto& job : list.jobs()) {
            // With one finished and one paused job the result stays true; a single job in any
            // other state makes it false.
            idle = idle && (job.terminal() || job.state() == transfer::TransferJobState::PAUSED);
        }
    }
    return idle;
}

void IosTransferController::requireIdle() const {
    if (!idle()) {
        throw runtime::ArgumentError(std::string(kBusy));
    }
}

// Reports instead of throwing. True means the request was refused, so the caller must go no
// further.
bool IosTransferController::refusePairingWhileBusy() {
    if (idle()) {
        return false;
    }
    report(runtime::ArgumentError(std::string(kBusy)));
    return true;
}

QCoro::Task<> IosTransferController::enterLegacy(std::stop_token stop, std::optional<std::string> link) {
    {
        auto locking = lifecycle_.lock(stop);
        auto guard = co_await locking;
        // Checked only once the lock is held, because work may have begun during the wait. A throw
        // here leaves the stack running and legacy_ unchanged.
        requireIdle();
        auto stopping = stopUnlocked(stop);
        co_await stopping;
        legacy_.set(true);
    }
    if (computerMode_ != nullptr) {
        computerMode_->start();
        computerMode_->startDiscovery();
        if (link) {
            computerMode_->handleUrl(*link);
        }
    }
}

void IosTransferController::leaveLegacy() {
    perform([this](std::stop_token stop) { return runLeaveLegacy(std::move(stop)); });
}

QCoro::Task<> IosTransferController::runLeaveLegacy(std::stop_token) {
    // Tested before anything changes, so a refusal leaves discovery running and legacy_ set.
    if (computerMode_ != nullptr && (computerMode_->busy() || computerMode_->pairing())) {
        throw runtime::ArgumentError("the computer mode is busy");
    }
    if (computerMode_ != nullptr) {
        computerMode_->stopDiscovery();
    }
    legacy_.set(false);
    auto starting = startAndWait();
    co_await starting;
}

void IosTransferController::saveName(const std::string& name) {
    perform([this, name](std::stop_token stop) { return runSaveName(std::move(stop), name); });
}

QCoro::Task<> IosTransferController::runSaveName(std::stop_token stop, std::string name) {
    if (!validName(name)) {
        throw runtime::ArgumentError("invalid device name");
    }
    // The check above sees the name as typed, but the trimmed form is kept: " Kitchen " is stored
    // as "Kitchen".
    const QString trimmed = QString::fromStdString(name).trimmed();
    {
        auto locking = lifecycle_.lock(stop);
        auto guard = co_await locking;
        requireIdle();
        auto stopping = stopUnlocked(stop);
        co_await stopping;
        if (defaults_ != nullptr) {
            defaults_->setValue("tandrel.deviceName", trimmed);
            defaults_->sync();
        }
        update([&trimmed](ui::GeneralTransferState& state) { state.name = trimmed.toStdString(); });
    }
    auto starting = startAndWait();
    co_await starting;
}

void IosTransferController::forget(const device::DeviceIdentity& identity) {
    perform([this, identity](std::stop_token stop) { return runForget(std::move(stop), identity); });
}

QCoro::Task<> IosTransferController::runForget(std::stop_token stop, device::DeviceIdentity identity) {
    auto locking = lifecycle_.lock(stop);
    auto guard = co_await locking;
    // The local keeps one store for both steps, even if store_ is replaced during an await.
    const auto store = store_;
    if (store == nullptr) {
        co_return;
    }
    auto forgetting = onPool(stop, [store, identity] { store->forgetPeer(identity); });
    co_await forgetting;
    auto publishing = publishDetails(stop, store, currentJobs());
    co_await publishing;
}

} // namespace tandrel::ios
