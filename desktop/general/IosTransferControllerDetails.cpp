/*
 * Fills the general screen's lists from the store and turns pending share drafts into selections.
 * refreshDetails takes `lifecycle`, lets publishDetails read on the pool and write the result into
 * the state on the main thread, then brings the background lease up to date. publishDetails also
 * cleans up media copies and share drafts, but only when the set of ended jobs has changed.
 * loadSharedDrafts prepares each draft that no selection holds yet and records which selection
 * came from it, which keeps a second load from offering it twice.
 */
#include "desktop/general/IosTransferController.h"

#include "desktop/general/PickedUrls.h"
#include "desktop/general/StoredJobLabels.h"
#include "transfer/model/ContentManifestBuilder.h"
#include "transfer/model/EnumNames.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace tandrel::ios {
namespace {

// A shared text or link: sent as a file that holds it.
bool isInlined(transfer::TransferContentKind kind) {
    return kind == transfer::TransferContentKind::TEXT || kind == transfer::TransferContentKind::LINK;
}

// Everything one read on the pool brings back, so the main thread can publish the three lists in a
// single change.
struct Details {
    std::vector<ui::GeneralJob> jobs;
    std::vector<ui::TrustedDevice> peers;
    std::vector<ui::LegacyHistory> history;
};

// The ended jobs newest first, by when each ended (its stored row's last state write): after a
// start the coordinator lists the unpaired drafts before every stored job, however old they are.
// A job with nothing stored ended since this start and counts as newest. The jobs still going keep
// their places.
void orderEnded(std::vector<ui::GeneralJob>& jobs, const std::vector<std::optional<std::int64_t>>& updatedAt) {
    // Only the slots of ended jobs are refilled. With A ended at 10, B still going and C ended at
    // 30, `places` is {0, 2} and `newestFirst` is {2, 0}, which gives C, B, A.
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].job.terminal()) {
            places.push_back(i);
        }
    }
    std::vector<std::size_t> newestFirst = places;
    const auto endedAt = [&updatedAt](std::size_t i) {
        return updatedAt[i].value_or(std::numeric_limits<std::int64_t>::max());
    };
    // Equal end times, including several jobs with nothing stored, keep the coordinator's order
    // because the sort is stable.
    std::stable_sort(newestFirst.begin(), newestFirst.end(),
                     [&endedAt](std::size_t a, std::size_t b) { return endedAt(a) > endedAt(b); });
    std::vector<ui::GeneralJob> ended;
    ended.reserve(newestFirst.size());
    for (const std::size_t i : newestFirst) {
        // Jobs are moved out only after sorting, and into a separate list, since writing straight
        // into the slots would overwrite jobs not yet placed.
        ended.push_back(std::move(jobs[i]));
    }
    for (std::size_t k = 0; k < places.size(); ++k) {
        jobs[places[k]] = std::move(ended[k]);
    }
}

// Runs on a pool thread, so it works on its arguments alone and touches no controller field.
// `updatedAt` must get one entry for each job, in the same order, because orderEnded looks up end
// times by the job's index.
Details readDetails(const std::shared_ptr<store::Store>& store, StoredJobLabels& labels,
                    const std::vector<transfer::TransferJob>& jobs) {
    Details details;
    std::vector<std::optional<std::int64_t>> updatedAt;
    const auto stored = labels.read(store, jobs);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (const auto& label = stored[i]) {
            details.jobs.push_back(ui::GeneralJob{jobs[i], label->remoteName, label->destinationRoot});
            updatedAt.emplace_back(label->updatedAt);
        } else {
            details.jobs.push_back(ui::GeneralJob{jobs[i], "Cihaz", std::nullopt});
            updatedAt.emplace_back(std::nullopt);
        }
    }
    orderEnded(details.jobs, updatedAt);
    for (const auto& peer : store->peers()) {
        details.peers.push_back(ui::TrustedDevice{device::DeviceIdentity(peer.static_public), peer.name});
    }
    for (const auto& row : store->transfers().legacy()) {
        // The item count covers every outcome: 5 sent, 2 skipped and 1 failed show as 8.
        details.history.push_back(ui::LegacyHistory{
            row.source_id, row.peer_name, transfer::valueOf<transfer::TransferDirection>(row.direction),
            row.sent + row.skipped + row.failed, row.bytes, row.completed != 0});
    }
    return details;
}

} // namespace

std::vector<transfer::TransferJob> IosTransferController::currentJobs() const {
    return coordinator_ != nullptr ? coordinator_->jobs().value().jobs() : std::vector<transfer::TransferJob>();
}

QCoro::Task<> IosTransferController::refreshDetails(std::stop_token stop, std::shared_ptr<Coordinator> coordinator) {
    auto locking = lifecycle_.lock(stop);
    auto guard = co_await locking;
    // The stack may have been replaced during the wait for the lock; the old coordinator's jobs
    // must not be published over the new one's.
    if (coordinator_ != coordinator) {
        co_return;
    }
    if (store_ != nullptr) {
        auto publishing = publishDetails(stop, store_, coordinator->jobs().value().jobs());
        co_await publishing;
    }
    // The jobs are read again because they may have moved on while publishDetails was suspended.
    refreshBackgroundWork(coordinator, coordinator->jobs().value().jobs());
}

QCoro::Task<> IosTransferController::publishDetails(std::stop_token stop, std::shared_ptr<store::Store> store,
                                                    std::vector<transfer::TransferJob> jobs) {
    // The lambda owns copies of the store handle, the labels and the jobs, so the read does not
    // depend on what the controller holds meanwhile.
    auto reading = onPool(stop, [store, labels = jobLabels_, jobs] { return readDetails(store, *labels, jobs); });
    Details details = co_await reading;
    // Compared before the update below, which overwrites the old list.
    const bool peersChanged = state_.value().peers != details.peers;
    update([&details](ui::GeneralTransferState& state) {
        state.jobs = details.jobs;
        state.peers = details.peers;
        state.legacyHistory = details.history;
    });
    // A device just paired, under the name its target gave, may be one that discovery already lists.
    if (peersChanged) {
        renamePeers(state_.value().discovery);
    }

    std::set<std::string> finished;
    for (const auto& job : jobs) {
        if (job.terminal()) {
            finished.insert(job.id());
        }
    }
    // Before the first cleanup the field is unset, which differs even from an empty set, so the
    // first pass cleans also when no job has ended.
    if (cleanedTerminalIds_ == finished) {
        co_return;
    }
    std::set<std::string> live;
    // Taken from the coordinator now, not from `jobs`: a job that began during the read above
    // would otherwise be missing from the ids passed to the cleanup.
    for (const auto& job : coordinator_ != nullptr ? currentJobs() : jobs) {
        if (!job.terminal()) {
            live.insert(job.id());
        }
    }
    auto cleaning = onPool(stop, [this, live] { copies_.cleanup(live); });
    co_await cleaning;
    if (shareDrafts_ != nullptr) {
        // The returned drafts are not needed here; loadSharedDrafts makes the same call to get
        // them.
        auto releasing = onPool(stop, [drafts = shareDrafts_, jobs] { drafts->pending(jobs); });
        co_await releasing;
    }
    // Stored only after both steps went through, so a failure in either makes the next refresh try
    // again.
    cleanedTerminalIds_ = finished;
}

QCoro::Task<> IosTransferController::loadSharedDrafts(std::stop_token stop) {
    if (shareDrafts_ == nullptr) {
        co_return;
    }
    // currentJobs is evaluated here on the main thread, before the pool takes over.
    auto reading = onPool(stop, [drafts = shareDrafts_, jobs = currentJobs()] { return drafts->pending(jobs); });
    const std::vector<IosSharedDraft> pending = co_await reading;
    std::vector<IosSharedDraft> offered;
    for (const auto& draft : pending) {
        // selectionShares_ maps a selection's transfer id to its draft's id, so the draft is found
        // by the mapped value.
        const bool taken = std::any_of(selectionShares_.begin(), selectionShares_.end(),
                                       [&draft](const auto& share) { return share.second == draft.id; });
        if (!taken) {
            offered.push_back(draft);
        }
    }
    if (offered.empty()) {
        co_return;
    }
    // A draft that cannot be prepared is reported and offered again next time; the drafts after
    // it are still offered now.
    ++preparing_;
    update([](ui::GeneralTransferState& state) { state.selectionBusy = true; });
    // Failures are kept until after the loop, so that `preparing_` is counted down and the busy
    // flag settled whatever happens to a draft.
    std::exception_ptr failure;
    for (const auto& draft : offered) {
        try {
            std::optional<transfer::SelectedContent> made;
            if (draft.entries.size() == 1 && !isInlined(draft.entries.front().kind)) {
                // One shared file or folder is its selection as prepared: joining it into another
                // would hold a large folder twice, and join it on this thread.
                const auto& entry = draft.entries.front();
                auto preparing = onThread(stop, [access = contentAccess_, picked = pickedUrl(entry.url), id = draft.id,
                                                 kind = entry.kind](std::stop_token inner) {
                    return access->prepare({picked}, id, kind, inner);
                });
                made = co_await preparing;
            } else {
                // The joined selection is built under the draft's id, while each entry is first
                // prepared under a fresh id of its own.
                transfer::ContentManifestBuilder builder(draft.id);
                for (const auto& entry : draft.entries) {
                    const bool inlined = isInlined(entry.kind);
                    auto preparing = onThread(stop, [access = contentAccess_, picked = pickedUrl(entry.url), inlined,
                                                     kind = entry.kind](std::stop_token inner) {
                        // On disk a text or link is an ordinary file and is prepared as one; its
                        // real kind and media type are put back when it is added to the builder.
                        return access->prepare({picked}, transfer::newTransferId(),
                                               inlined ? transfer::TransferContentKind::FILE : kind, inner);
                    });
                    const transfer::SelectedContent prepared = co_await preparing;
                    if (!inlined) {
                        builder.include(prepared);
                        continue;
                    }
                    // A shared text or link is a file that holds it, sent as that kind of entry.
                    const transfer::TransferEntry& file = prepared.manifest().entries().front();
                    builder.add(file.relativePath(), entry.kind, file.size(), prepared.sources().at(file.id()),
                                std::nullopt,
                                std::string(entry.kind == transfer::TransferContentKind::TEXT
                                                ? transfer::InlineContentAccess::kTextMediaType
                                                : transfer::InlineContentAccess::kLinkMediaType));
                }
                made = std::move(builder).build(false);
            }
            const transfer::SelectedContent content = std::move(*made);
            // Recorded with no suspension before the selection is appended, so another load cannot
            // run in between and see the draft as free.
            selectionShares_[content.manifest().transferId()] = draft.id;
            partialAllowed_ = false;
            appendSelection(content, true);
        } catch (const runtime::CancelledError&) {
            // Cancellation replaces an earlier failure and ends the loop. Otherwise the first
            // failure is kept: if drafts 1 and 3 fail, the error of draft 1 is the one thrown.
            failure = std::current_exception();
            break;
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    // A count, not a flag: if a pick is still being prepared, it drops from 2 to 1 and the
    // selection stays busy.
    const bool busy = --preparing_ > 0;
    update([busy](ui::GeneralTransferState& state) { state.selectionBusy = busy; });
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace tandrel::ios
