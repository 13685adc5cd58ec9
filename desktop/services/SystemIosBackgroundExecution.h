#pragma once

#include "desktop/services/BackgroundTaskSystem.h"
#include "desktop/services/IosBackgroundExecution.h"

#include <memory>

namespace tandrel::ios {

// The background-execution service of the process: leases over the system's limited and
// continued-processing tasks (SystemBackgroundLease), begun only while the app is active.
class SystemIosBackgroundExecution final : public IosBackgroundExecution {
public:
    explicit SystemIosBackgroundExecution(std::shared_ptr<BackgroundTaskSystem> system);

    std::shared_ptr<IosBackgroundLease> begin(const transfer::TransferJob& job, BackgroundExpiry expired) override;

private:
    std::shared_ptr<BackgroundTaskSystem> system_;
};

} // namespace tandrel::ios
