#pragma once

#include "transfer/model/TransferJob.h"

#include <string_view>
#include <vector>

namespace tandrel::transfer {

// The published list of every job the coordinator knows, newest first. Two lists are equal when
// they hold equal jobs in the same order, so republishing an unchanged list notifies nobody.
class TransferJobList {
public:
    TransferJobList() = default;
    explicit TransferJobList(std::vector<TransferJob> jobs) : jobs_(std::move(jobs)) {}

    const std::vector<TransferJob>& jobs() const noexcept { return jobs_; }
    std::size_t size() const noexcept { return jobs_.size(); }
    bool empty() const noexcept { return jobs_.empty(); }

    // The job with this id, or null.
    const TransferJob* find(std::string_view id) const;

    bool operator==(const TransferJobList& other) const;

private:
    std::vector<TransferJob> jobs_;
};

// Every field of the two jobs, the manifests by their content.
bool sameJob(const TransferJob& a, const TransferJob& b);

} // namespace tandrel::transfer
