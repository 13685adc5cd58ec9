/*
 * Handles what the user does with a received item: opening it, previewing its text, copying or
 * following a previewed link, and saving a photo or video to the gallery. Opening and saving both
 * go through receivedItem first, which turns a job and an entry id into a checked path. Texts and
 * links then land in the textPreview state, which the copy, link and dismiss calls work on later;
 * other items leave through the onOpenFile_ callback. A gallery save also holds the galleryWrites_
 * lock, which a second coroutine releases once the save has ended.
 */
#include "desktop/general/IosTransferController.h"

#include "desktop/general/PickedUrls.h"
#include "runtime/Failure.h"
#include "transfer/model/ContentManifestBuilder.h"
#include "transfer/model/TransferItemStatus.h"
#include "ui/general/GalleryMediaKind.h"

#include <QFileInfo>

#include <algorithm>
#include <array>

namespace tandrel::ios {
namespace {

// The preview shows this much of a received text; one byte more tells whether more follows.
constexpr std::int32_t kPreviewBytes = 65'536;
constexpr const char* kLinkFailedText = "Bağlantı açılamadı.";

// The reference points into the list passed in, so callers copy the card in the same statement;
// the copy stays valid when the state changes during a later await.
const ui::GeneralJob& jobCard(const std::vector<ui::GeneralJob>& jobs, const std::string& jobId) {
    const auto found =
        std::find_if(jobs.begin(), jobs.end(), [&jobId](const ui::GeneralJob& job) { return job.job.id() == jobId; });
    if (found == jobs.end()) {
        throw runtime::ArgumentError("no job has this id");
    }
    return *found;
}

const transfer::TransferEntry& manifestEntry(const transfer::TransferJob& job, const std::string& entryId) {
    const auto* entry = job.manifest().findEntry(entryId);
    if (entry == nullptr) {
        throw runtime::ArgumentError("no entry has this id");
    }
    return *entry;
}

// The count is separate from the vector's size because the buffer may hold one byte more than is
// shown.
std::string previewText(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    // Bytes that are not UTF-8, a character cut at the limit among them, become U+FFFD.
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(count)).toStdString();
}

} // namespace

// Job and id are taken by value, so they live in the coroutine's frame across the await. The
// checks run from cheap to costly: the job's own records first, the file system last.
QCoro::Task<ReceivedItem> IosTransferController::receivedItem(std::stop_token stop, ui::GeneralJob job,
                                                              std::string entryId) {
    if (job.job.direction() != transfer::TransferDirection::RECEIVE) {
        throw runtime::ArgumentError("only a received item can be opened");
    }
    const auto& results = job.job.results();
    const auto result = std::find_if(results.begin(), results.end(), [&entryId](const transfer::TransferItemResult& r) {
        return r.entryId() == entryId;
    });
    if (result == results.end()) {
        throw runtime::ArgumentError("the item has no result");
    }
    if (result->status() != transfer::TransferItemStatus::VERIFIED) {
        throw runtime::ArgumentError("the item is not verified");
    }
    if (!result->savedPath()) {
        throw runtime::StateError("the item has no saved path");
    }
    requireCleanSavedPath(*result->savedPath());
    if (!job.destination) {
        throw runtime::StateError("the job has no receive folder");
    }
    // The lambda owns copies of both paths and so doesn't depend on this coroutine's frame while
    // it runs elsewhere.
    auto checking = onPool(
        stop, [root = *job.destination, saved = *result->savedPath()] { return checkReceivedItem(root, saved); });
    co_return co_await checking;
}

// The ids are copied into the lambda and then into the coroutine's own parameters, because the
// caller's references may be gone before the work runs.
void IosTransferController::openItem(const std::string& jobId, const std::string& entryId) {
    perform([this, jobId, entryId](std::stop_token stop) { return runOpenItem(std::move(stop), jobId, entryId); });
}

// A text or link is read back into the preview; a folder or a document or media file goes to the
// viewer; any other received file is never opened: its folder is shown instead.
QCoro::Task<> IosTransferController::runOpenItem(std::stop_token stop, std::string jobId, std::string entryId) {
    const ui::GeneralJob job = jobCard(state_.value().jobs, jobId);
    auto checking = receivedItem(stop, job, entryId);
    const ReceivedItem item = co_await checking;
    const transfer::TransferEntry entry = manifestEntry(job.job, entryId);
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(item.path));
    // Two different kinds decide here: the entry's comes from the manifest, the item's from the
    // check of the saved path. For an OTHER item saved as /r/a/b.bin, the callback gets the folder
    // /r/a.
    if (entry.kind() != transfer::TransferContentKind::TEXT && entry.kind() != transfer::TransferContentKind::LINK) {
        if (onOpenFile_) {
            onOpenFile_(item.kind == ReceivedItemKind::OTHER
                            ? QUrl::fromLocalFile(QFileInfo(QString::fromStdString(item.path)).absolutePath())
                            : url);
        }
        co_return;
    }
    // The manifest may call an entry a text while the saved path turns out to be a folder, which
    // has no bytes to preview.
    if (item.kind == ReceivedItemKind::FOLDER) {
        throw runtime::ArgumentError("a received text must be a file");
    }
    // The pool gets its own copies of the content access and the URL. One URL goes into prepare,
    // so the first source is the one to open.
    auto reading = onPool(stop, [access = contentAccess_, url](std::stop_token inner) {
        const transfer::SelectedContent selected =
            access->prepare({pickedUrl(url)}, transfer::newTransferId(), transfer::TransferContentKind::FILE, inner);
        auto reader = access->open(selected.sources().begin()->second, inner);
        std::vector<std::uint8_t> buffer(kPreviewBytes + 1);
        std::int32_t filled = 0;
        try {
            // A read may deliver less than asked for, so the loop goes on until the buffer is full
            // or a negative count marks the end. A file of 70,000 bytes stops at 65,537; one of 10
            // bytes stops at the negative count after them.
            while (filled < static_cast<std::int32_t>(buffer.size())) {
                const std::int32_t count =
                    reader->read(buffer, filled, static_cast<std::int32_t>(buffer.size()) - filled, inner);
                if (count < 0) {
                    break;
                }
                filled += count;
            }
        } catch (...) {
            reader->close();
            throw;
        }
        reader->close();
        // Cuts the unused rest away, so that the size alone tells how much was read.
        buffer.resize(static_cast<std::size_t>(filled));
        return buffer;
    });
    const std::vector<std::uint8_t> bytes = co_await reading;
    // Exactly 65,536 bytes is a complete text; 65,537 means that more may follow, and the extra
    // byte is not shown.
    const bool truncated = bytes.size() > static_cast<std::size_t>(kPreviewBytes);
    ui::TextPreview preview{entry.relativePath(),
                            previewText(bytes, std::min(bytes.size(), static_cast<std::size_t>(kPreviewBytes))),
                            entry.kind() == transfer::TransferContentKind::LINK, truncated};
    update([&preview](ui::GeneralTransferState& state) { state.textPreview = preview; });
}

void IosTransferController::dismissPreview() {
    update([](ui::GeneralTransferState& state) { state.textPreview.reset(); });
}

void IosTransferController::copyPreview() {
    // Copies what the preview holds, so a truncated text is copied only up to the limit.
    if (const auto preview = state_.value().textPreview) {
        copyText_(preview->value);
    }
}

// A link from another device is handed to the desktop only when it is a web address: any other
// scheme could start a program, so it stays text in the preview.
void IosTransferController::openPreviewLink() {
    const auto preview = state_.value().textPreview;
    // A truncated link is not opened, since a cut address could lead somewhere else.
    if (!preview || !preview->link || preview->truncated) {
        return;
    }
    const QUrl url(QString::fromStdString(preview->value), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The order matters: openUrl_ comes last and is called only when every check before it has
    // passed. Its own false result ends in the same message.
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty() || !openUrl_(url)) {
        showError(kLinkFailedText);
    }
}

void IosTransferController::saveToGallery(const std::string& jobId, const std::string& entryId) {
    // A second request during a running save is dropped without a message. The guard sits in a
    // shared pointer so that it can outlive this call and travel with the lambda below.
    auto claim = std::make_shared<AsyncMutex::Guard>(galleryWrites_.tryLock());
    if (!claim->ownsLock()) {
        return;
    }
    const Job save = perform(
        [this, jobId, entryId](std::stop_token stop) { return runGallerySave(std::move(stop), jobId, entryId); });
    scope_.launch([this, save, claim](std::stop_token stop) { return endGallerySave(std::move(stop), save, claim); });
}

QCoro::Task<> IosTransferController::runGallerySave(std::stop_token stop, std::string jobId, std::string entryId) {
    // Old messages go first, so what shows afterwards belongs to this save. The flag is not reset
    // in this coroutine, even when a check below throws: endGallerySave does that.
    update([](ui::GeneralTransferState& state) {
        state.error.reset();
        state.notice.reset();
        state.savingToGallery = true;
    });
    const ui::GeneralJob job = jobCard(state_.value().jobs, jobId);
    const transfer::TransferEntry entry = manifestEntry(job.job, entryId);
    const auto kind = ui::galleryMediaKind(entry);
    if (!kind) {
        throw runtime::ArgumentError("the item is neither a photo nor a video");
    }
    auto checking = receivedItem(stop, job, entryId);
    const ReceivedItem item = co_await checking;
    if (item.kind != ReceivedItemKind::FILE) {
        throw runtime::ArgumentError("the item is not a plain file");
    }
    auto saving = gallery_->save(QUrl::fromLocalFile(QString::fromStdString(item.path)),
                                 *kind == transfer::TransferContentKind::VIDEO, stop);
    std::string notice = "Galeriye kaydedildi. Dosyalar’daki kopya korunuyor.";
    // An item that is already in the gallery counts as success with another notice; any other
    // failure passes on to the runner and leaves no notice.
    try {
        co_await saving;
    } catch (const GalleryAlreadySaved&) {
        notice = "Bu öğe galeride zaten kayıtlı. Dosyalar’daki kopya korunuyor.";
    }
    update([&notice](ui::GeneralTransferState& state) { state.notice = notice; });
}

// Waits for the save to end, then gives back what saveToGallery claimed. Its own stop token is
// ignored.
QCoro::Task<> IosTransferController::endGallerySave(std::stop_token, Job save,
                                                    std::shared_ptr<AsyncMutex::Guard> claim) {
    auto joining = save.join();
    co_await joining;
    // The lock is freed before the flag clears: a request made as soon as the flag is down must
    // not fail at tryLock.
    claim->unlock();
    update([](ui::GeneralTransferState& state) { state.savingToGallery = false; });
}

} // namespace tandrel::ios
