/*
 * Builds the card of one transfer job: a head with texts, progress and actions, and one row per
 * item result. jobCardView joins the two, but each can be built alone; only the rows depend on the
 * gallery flags. While a job is not terminal, the head stops before rejection, failure and
 * summary, and there are no rows.
 */
#include "ui/general/GeneralJobCardView.h"

#include "ui/general/GalleryMediaKind.h"
#include "ui/kit/Formatting.h"
#include "ui/kit/TransferTexts.h"

#include <algorithm>

namespace tandrel::ui {
namespace {

using transfer::TransferDirection;
using transfer::TransferItemStatus;
using transfer::TransferJob;
using transfer::TransferJobState;

// Parts that are unknown are left out. With everything known, the line reads as bytes done, " / ",
// total bytes, then for example " · 3/10 öğe".
std::string amountLine(const TransferJob& job) {
    const auto& progress = job.progress();
    std::string line = formatBytes(progress.bytes());
    if (const auto total = job.manifest().totalBytes()) {
        line += " / " + formatBytes(*total);
    }
    // A request that ended unapproved keeps only a summary: its count is the request's, or not
    // shown when that count was not kept.
    if (const auto entries = job.manifest().entryCount()) {
        line += " · " + std::to_string(progress.processedItems()) + "/" + std::to_string(*entries) + " öğe";
    }
    return line;
}

JobPrimaryAction primaryAction(TransferJobState state) {
    switch (state) {
    case TransferJobState::PAUSED:
        return JobPrimaryAction::RESUME;
    // Neither pause nor resume is offered while the job waits on one of these two steps. The
    // card's showActions is separate and depends only on the job not being terminal.
    case TransferJobState::AWAITING_VERIFICATION:
    case TransferJobState::AWAITING_ACCEPTANCE:
        return JobPrimaryAction::NONE;
    case TransferJobState::DRAFT:
    case TransferJobState::QUEUED:
    case TransferJobState::CONNECTING:
    case TransferJobState::TRANSFERRING:
    case TransferJobState::VERIFYING:
        return JobPrimaryAction::PAUSE;
    case TransferJobState::COMPLETED:
    case TransferJobState::REJECTED:
    case TransferJobState::FAILED:
    case TransferJobState::CANCELLED:
        return JobPrimaryAction::NONE;
    }
    return JobPrimaryAction::NONE;
}

JobItemRowView itemRow(const TransferJob& job, const transfer::TransferItemResult& result, bool savingToGallery,
                       bool canSaveToGallery) {
    JobItemRowView row;
    row.entryId = result.entryId();
    const auto* entry = job.manifest().findEntry(result.entryId());
    // A result whose entry is not in the manifest still gets a row, named by its id.
    row.path = entry ? entry->relativePath() : result.entryId();
    const bool verified = result.status() == TransferItemStatus::VERIFIED;
    if (verified && job.direction() == TransferDirection::RECEIVE) {
        // A verified received item shows buttons in place of a status text, hence the early
        // return.
        row.showOpen = true;
        // The entry test must come before the dereference; a result without an entry can't be
        // judged for the gallery.
        row.showGallery = canSaveToGallery && entry && galleryMediaKind(*entry).has_value();
        row.galleryLabel = savingToGallery ? "Kaydediliyor…" : "Galeriye kaydet";
        row.galleryEnabled = !savingToGallery;
        return row;
    }
    if (verified) {
        row.statusText = "Doğrulandı";
        row.statusTone = TextTone::ACCENT;
    } else {
        // Any status other than VERIFIED lands here, with a general text when no failure is
        // recorded.
        row.statusText = result.failure() ? std::string(failureMessage(*result.failure())) : "Başarısız";
        row.statusTone = TextTone::ERROR;
    }
    return row;
}

} // namespace

JobCardView jobCardView(const GeneralJob& item, bool savingToGallery, bool canSaveToGallery) {
    auto view = jobCardHead(item);
    view.items = jobItemRows(item, savingToGallery, canSaveToGallery);
    return view;
}

JobCardView jobCardHead(const GeneralJob& item) {
    const auto& job = item.job;
    const auto state = job.state();
    JobCardView view;
    view.jobId = job.id();
    view.heading =
        std::string(job.direction() == TransferDirection::SEND ? "Gönderim" : "Alım") + " · " + item.deviceName;
    view.status = jobStatus(job);
    // A job that ended in any way but COMPLETED is shown in the error tone.
    view.statusTone = job.terminal() && state != TransferJobState::COMPLETED ? TextTone::ERROR : TextTone::SECONDARY;
    view.showProgress = state == TransferJobState::TRANSFERRING || state == TransferJobState::VERIFYING;
    const auto total = job.manifest().totalBytes();
    // A total of zero counts as unknown too, which keeps the division below from dividing by zero.
    view.indeterminate = !total || *total <= 0;
    if (!view.indeterminate) {
        // Divided in double, since a float can't hold every byte count above 16,777,216 exactly;
        // only the quotient is narrowed. 50 of 200 bytes give 0.25.
        const auto fraction =
            static_cast<float>(static_cast<double>(job.progress().bytes()) / static_cast<double>(*total));
        view.fraction = std::clamp(static_cast<double>(fraction), 0.0, 1.0);
    }
    view.amount = amountLine(job);
    view.showActions = !job.terminal();
    view.primary = primaryAction(state);
    if (!job.terminal()) {
        return view;
    }
    if (const auto rejection = job.rejection()) {
        view.rejection = std::string(rejectionMessage(*rejection));
    }
    if (const auto failure = job.failure()) {
        view.failure = std::string(failureMessage(*failure));
    }
    const auto& results = job.results();
    if (!results.empty()) {
        const auto verified = std::count_if(results.begin(), results.end(), [](const auto& result) {
            return result.status() == TransferItemStatus::VERIFIED;
        });
        // Whatever is not verified counts as failed: 5 results with 3 verified give "3 doğrulandı
        // · 2 başarısız". The size is cast to match the signed count.
        view.summary = std::to_string(verified) + " doğrulandı · " +
                       std::to_string(static_cast<std::ptrdiff_t>(results.size()) - verified) + " başarısız";
    }
    return view;
}

// Rows follow the order of the job's results, and both flags apply to all rows alike.
std::vector<JobItemRowView> jobItemRows(const GeneralJob& item, bool savingToGallery, bool canSaveToGallery) {
    std::vector<JobItemRowView> rows;
    if (!item.job.terminal()) {
        return rows;
    }
    rows.reserve(item.job.results().size());
    for (const auto& result : item.job.results()) {
        rows.push_back(itemRow(item.job, result, savingToGallery, canSaveToGallery));
    }
    return rows;
}

} // namespace tandrel::ui
