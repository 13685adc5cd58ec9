/*
 * Compares job lists by content and finds a job by its id with a linear scan. List equality goes
 * through both lists in step with sameJob, which looks at the manifests last.
 */
#include "transfer/coordinator/TransferJobList.h"

#include <algorithm>

namespace tandrel::transfer {

namespace {

bool sameManifest(const TransferManifest& a, const TransferManifest& b) {
    return a.sameAs(b) ||
           (a.transferId() == b.transferId() && a.rootIds() == b.rootIds() && a.entries() == b.entries());
}

} // namespace

bool sameJob(const TransferJob& a, const TransferJob& b) {
    // The chain stops at the first difference, and results are compared by value only when the two
    // jobs do not share them.
    return a.direction() == b.direction() && a.state() == b.state() && a.peer() == b.peer() &&
           a.progress() == b.progress() && a.pauseReason() == b.pauseReason() && a.rejection() == b.rejection() &&
           a.failure() == b.failure() && (a.sharesResults(b) || a.results() == b.results()) &&
           sameManifest(a.manifest(), b.manifest());
}

const TransferJob* TransferJobList::find(std::string_view id) const {
    const auto found = std::find_if(jobs_.begin(), jobs_.end(), [&](const TransferJob& job) { return job.id() == id; });
    // Points into jobs_, so it is valid only as long as this list lives and is not assigned to.
    return found == jobs_.end() ? nullptr : &*found;
}

bool TransferJobList::operator==(const TransferJobList& other) const {
    return std::equal(jobs_.begin(), jobs_.end(), other.jobs_.begin(), other.jobs_.end(), sameJob);
}

} // namespace tandrel::transfer
