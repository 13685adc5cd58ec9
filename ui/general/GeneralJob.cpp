/*
 * Compares jobs field by field, so that two snapshots of a job count as equal only when nothing
 * compared here has changed.
 */
#include "ui/general/GeneralJob.h"

namespace tandrel::ui {

bool sameJob(const transfer::TransferJob& a, const transfer::TransferJob& b) noexcept {
    // Two manifests built separately differ here even with the same content, as sameAs looks for a
    // shared body.
    return a.manifest().sameAs(b.manifest()) && a.direction() == b.direction() && a.state() == b.state() &&
           a.peer() == b.peer() && a.progress() == b.progress() && a.pauseReason() == b.pauseReason() &&
           a.rejection() == b.rejection() && a.failure() == b.failure() && a.results() == b.results();
}

bool GeneralJob::operator==(const GeneralJob& other) const {
    return sameJob(job, other.job) && deviceName == other.deviceName && destination == other.destination;
}

} // namespace tandrel::ui
