#pragma once

#include "ui/general/GeneralJob.h"

#include <optional>
#include <string>
#include <vector>

namespace tandrel::ui {

// The colour a text of the general screen takes; QML maps it to the palette.
enum class TextTone {
    DEFAULT,
    SECONDARY,
    ACCENT,
    ERROR,
};

// What the first button of a running job's card does; "İptal" always follows it.
enum class JobPrimaryAction {
    NONE,
    RESUME,
    PAUSE,
};

// One item result of an ended job.
struct JobItemRowView {
    std::string entryId;
    std::string path;
    // "Göster": a verified item this device received.
    bool showOpen = false;
    // The gallery button: a received photo or video, and a way to save it.
    bool showGallery = false;
    std::string galleryLabel;
    bool galleryEnabled = false;
    // Empty when the row shows buttons instead.
    std::string statusText;
    TextTone statusTone = TextTone::DEFAULT;

    bool operator==(const JobItemRowView&) const = default;
};

// Everything a job card shows, decided from one job snapshot.
struct JobCardView {
    std::string jobId;
    std::string heading;
    std::string status;
    TextTone statusTone = TextTone::SECONDARY;
    bool showProgress = false;
    bool indeterminate = false;
    // 0..1; meaningful only for a determinate bar.
    double fraction = 0;
    std::string amount;
    // The action row: the primary button (if any) and "İptal".
    bool showActions = false;
    JobPrimaryAction primary = JobPrimaryAction::NONE;
    std::optional<std::string> rejection;
    std::optional<std::string> failure;
    // "2 doğrulandı · 1 başarısız"; none without results.
    std::optional<std::string> summary;
    std::vector<JobItemRowView> items;

    bool operator==(const JobCardView&) const = default;
};

// `canSaveToGallery`: the actions offer a gallery save at all.
JobCardView jobCardView(const GeneralJob& item, bool savingToGallery, bool canSaveToGallery);
// The card without its item rows: all a running job's card shows, and what changes as it runs.
JobCardView jobCardHead(const GeneralJob& item);
// One row per result, in the order of the job's results; none before the job has ended.
std::vector<JobItemRowView> jobItemRows(const GeneralJob& item, bool savingToGallery, bool canSaveToGallery);

} // namespace tandrel::ui
