#pragma once

#include "device/DiscoveredDevice.h"
#include "transfer/coordinator/FlowView.h"
#include "transfer/coordinator/TransferJobList.h"
#include "transfer/model/SelectedContent.h"

#include <stop_token>
#include <string>

namespace tandrel::transfer {

// What the screens ask of the owner of the device's transfer jobs: the job list, and one call per
// user action on a job, a consent prompt or an identity prompt.
class TransferCoordinator {
public:
    virtual ~TransferCoordinator() = default;

    virtual FlowView<TransferJobList> jobs() = 0;
    // Answers the incoming request waiting for consent, named by its job id.
    virtual void accept(const std::string& jobId) = 0;
    virtual void cancel(const std::string& jobId, std::stop_token stop = {}) = 0;
    // Answers the open identity prompt, named by its id.
    virtual void confirmIdentity(const std::string& id, bool accepted) = 0;
    virtual void enqueue(const SelectedContent& content, const device::DiscoveredDevice& device,
                         std::stop_token stop = {}) = 0;
    virtual void pause(const std::string& jobId, std::stop_token stop = {}) = 0;
    virtual void reject(const std::string& jobId) = 0;
    virtual void resume(const std::string& jobId, std::stop_token stop = {}) = 0;

protected:
    TransferCoordinator() = default;
    TransferCoordinator(const TransferCoordinator&) = default;
    TransferCoordinator& operator=(const TransferCoordinator&) = default;
};

} // namespace tandrel::transfer
