#pragma once

#include "transfer/model/TransferJob.h"

#include <functional>
#include <memory>
#include <string_view>

namespace tandrel::ios {

// Told once when a lease's time runs out: true when the user ended it, false when the system did.
using BackgroundExpiry = std::function<void(bool user)>;

// Time for one running transfer to go on while the user is away from the app. Every operation
// runs on the main thread.
class IosBackgroundLease {
public:
    virtual ~IosBackgroundLease() = default;

    // Whether the job may keep running now.
    virtual bool canContinue() const = 0;
    // Reports a change of the job the lease was begun for.
    virtual void progress(const transfer::TransferJob& job) = 0;
    // Ends the lease; later calls do nothing.
    virtual void finish(bool success) = 0;
};

class IosBackgroundExecution {
public:
    virtual ~IosBackgroundExecution() = default;

    // A lease for the job, or none when none can be had now.
    virtual std::shared_ptr<IosBackgroundLease> begin(const transfer::TransferJob& job, BackgroundExpiry expired) = 0;
};

// Never grants a lease: the controller's default when it is given no service.
class NoIosBackgroundExecution final : public IosBackgroundExecution {
public:
    std::shared_ptr<IosBackgroundLease> begin(const transfer::TransferJob&, BackgroundExpiry) override {
        return nullptr;
    }
};

// One background event: a status marker on standard output, and the same line in the system log.
void emitBackgroundEvent(std::string_view line);

} // namespace tandrel::ios
