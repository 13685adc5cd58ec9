// Recovery after a restart and the resume policy of the transfer store.
#include "store/TransferStore.h"
#include "wire/TransferBinding.h"

namespace tandrel::store {

using transfer::TransferDirection;

namespace {

bool resumableState(std::string_view state) {
    return state == "PAUSED" || state == "CONNECTING" || state == "TRANSFERRING" || state == "VERIFYING" ||
           state == "COMPLETED";
}

bool refusedState(std::string_view state) {
    return state == "CANCELLED" || state == "FAILED" || state == "REJECTED";
}

// Paused here by the user or by a restart: only the user may go on with it.
bool manualPauseReason(const std::optional<std::string>& reason) {
    return reason == "USER" || reason == "PROCESS_RESTART";
}

} // namespace

bool TransferStore::unansweredRequest(const Transfer_job& job) {
    using transfer::nameOf;
    if (job.direction != nameOf(TransferDirection::RECEIVE) ||
        job.state != nameOf(transfer::TransferJobState::REJECTED) || job.approval_epoch || !job.rejection) {
        return false;
    }
    for (const auto rejection : transfer::enumValues<transfer::TransferRejection>()) {
        if (nameOf(rejection) == *job.rejection) {
            return transfer::asksAgain(rejection);
        }
    }
    // A reason this version does not know is no reason to ask again.
    return false;
}

void TransferStore::recoverInterrupted() {
    database_.transaction([&] {
        // Before the rest is paused: an unapproved receive would otherwise wait paused with its
        // whole manifest of entries, for a resume it can never have.
        queries_.removeUnapprovedReceiveEntries();
        queries_.endUnapprovedReceives(clock_());
        // Every rejected one, as an older version kept it or a crash left it before its summary was
        // written. A cancelled or failed receive without an approval may come from an older
        // version that recorded approvals late, with its items on disk: it keeps what it holds.
        // By id first, so that only one manifest at a time is read.
        const auto ended =
            queries_.rejectedUnapprovedReceives([](std::int64_t id, auto&&...) { return id; }).executeAsList();
        for (const auto id : ended) {
            summarize(get(id));
        }
        queries_.recoverTransfers(clock_());
        queries_.recoverTransferDrafts(clock_());
    });
}

bool TransferStore::canResume(const device::DeviceIdentity& sender, const transfer::TransferManifest& manifest) const {
    const auto peer = queries_.peerByKey(sender.bytes()).executeAsOneOrNull();
    if (!peer) {
        return false;
    }
    const auto job = find(sender, TransferDirection::RECEIVE, manifest.transferId());
    if (!job || job->manifest_digest != wire::TransferBinding::of(manifest).manifestDigest()) {
        return false;
    }
    // An approval from before the peer was forgotten and trusted anew does not count.
    if (job->approval_epoch != peer->trust_epoch) {
        return false;
    }
    return !manualPauseReason(job->pause_reason) && resumableState(job->state);
}

std::optional<std::string> TransferStore::destination(const device::DeviceIdentity& sender,
                                                      const transfer::TransferManifest& manifest) const {
    const auto job = find(sender, TransferDirection::RECEIVE, manifest.transferId());
    if (!job || job->manifest_digest != wire::TransferBinding::of(manifest).manifestDigest()) {
        return std::nullopt;
    }
    return job->destination_root;
}

std::optional<transfer::TransferRejection> TransferStore::rejection(const device::DeviceIdentity& sender,
                                                                    const transfer::TransferManifest& manifest) const {
    const auto job = find(sender, TransferDirection::RECEIVE, manifest.transferId());
    if (!job) {
        return std::nullopt;
    }
    if (job->manifest_digest != wire::TransferBinding::of(manifest).manifestDigest() ||
        (refusedState(job->state) && !unansweredRequest(*job))) {
        return transfer::TransferRejection::DECLINED;
    }
    if (job->state == "PAUSED" && manualPauseReason(job->pause_reason)) {
        return transfer::TransferRejection::BUSY;
    }
    return std::nullopt;
}

} // namespace tandrel::store
