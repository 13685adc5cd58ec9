/*
 * Decides whether a transfer gets a background lease, and starts it. The lease is returned only if
 * it holds a task or awaits a launch; null tells the caller that there is no background time.
 */
#include "desktop/services/SystemIosBackgroundExecution.h"

#include "desktop/services/SystemBackgroundLease.h"
#include "runtime/Failure.h"

namespace tandrel::ios {

SystemIosBackgroundExecution::SystemIosBackgroundExecution(std::shared_ptr<BackgroundTaskSystem> system)
    : system_(std::move(system)) {}

std::shared_ptr<IosBackgroundLease> SystemIosBackgroundExecution::begin(const transfer::TransferJob& job,
                                                                        BackgroundExpiry expired) {
    if (!system_->isMainThread()) {
        throw runtime::StateError("Check failed.");
    }
    if (!system_->applicationActive()) {
        return nullptr;
    }
    std::string title =
        job.direction() == transfer::TransferDirection::SEND ? "Dosyalar gönderiliyor" : "Dosyalar alınıyor";
    std::string subtitle = std::to_string(job.manifest().entries().size()) + " öğe";
    auto lease =
        std::make_shared<SystemBackgroundLease>(system_, std::move(title), std::move(subtitle), std::move(expired));
    // The limited task comes first, so it can cover the wait until the continued one launches.
    lease->beginLimited();
    if (system_->continuedProcessingAvailable()) {
        lease->beginContinued();
    }
    // If the limited task was refused, canContinue is false until the launch, so a submitted
    // request is enough to keep the lease.
    if (lease->canContinue() || lease->pending()) {
        return lease;
    }
    return nullptr;
}

} // namespace tandrel::ios
