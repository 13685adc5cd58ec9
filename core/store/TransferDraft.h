#pragma once

#include "device/ConnectionTarget.h"
#include "transfer/model/SelectedContent.h"
#include "transfer/model/TransferJob.h"

#include <string>

namespace tandrel::store {

// An outgoing transfer to a device that is not trusted yet: the unpaired send (direction SEND,
// no peer, no results), its content, the target it is meant for and the name shown for it.
// Neither a job nor selected content has value equality, so a draft has none either.
class TransferDraft {
public:
    TransferDraft(transfer::TransferJob job, transfer::SelectedContent content, device::ConnectionTarget target,
                  std::string name)
        : job_(std::move(job)), content_(std::move(content)), target_(std::move(target)), name_(std::move(name)) {}

    const transfer::TransferJob& job() const noexcept { return job_; }
    const transfer::SelectedContent& content() const noexcept { return content_; }
    const device::ConnectionTarget& target() const noexcept { return target_; }
    const std::string& name() const noexcept { return name_; }

private:
    transfer::TransferJob job_;
    transfer::SelectedContent content_;
    device::ConnectionTarget target_;
    std::string name_;
};

} // namespace tandrel::store
