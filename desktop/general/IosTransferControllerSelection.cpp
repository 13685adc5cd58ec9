/*
 * Turns picked files, media and typed text into selections in the UI state, and takes them out
 * again. A file or media pick first reserves its sources, is then prepared off the main thread,
 * and ends by settling the reservation and appending its selection. preparing_ counts the picks
 * under way and drives selectionBusy. Removing and clearing hold submitting_, the lock enqueue
 * also takes, so selections do not disappear that way during a hand-over.
 */
#include "desktop/general/IosTransferController.h"

#include "desktop/general/PickedUrls.h"
#include "runtime/CancelledError.h"
#include "transfer/model/ContentManifestBuilder.h"
#include "transfer/model/NoAvailableContent.h"
#include "transfer/stream/RequestTooLarge.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

#include <utility>

namespace tandrel::ios {
namespace {

constexpr const char* kNoPickerText = "Dosya seçici henüz hazır değil.";
constexpr const char* kNoBrowserText = "Dosyalar görünümü henüz hazır değil.";
constexpr const char* kMediaName = "Medya";

bool isVideo(const QUrl& url) {
    // Only the file name extension is looked at, not the content: "clip.mp4" gives video/mp4 and
    // counts as video.
    return QMimeDatabase()
        .mimeTypeForFile(url.toLocalFile(), QMimeDatabase::MatchExtension)
        .name()
        .startsWith("video/");
}

// One spelling per source: local paths made absolute and clean; anything else as given.
std::string sourceKey(const QUrl& url) {
    if (!url.isLocalFile()) {
        return url.toString().toStdString();
    }
    // "/a/b/../c.txt" and "/a/c.txt" both become "/a/c.txt". Symbolic links are not resolved, so a
    // link and its target count as two sources.
    return QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath()).toStdString();
}

} // namespace

// Returns the picked sources that no selection or running pick holds yet, and books them under a
// new number. With A already held, a pick of A, B, B returns just B. The caller must give the
// number to settleSources however the pick ends, or its sources stay held.
std::vector<QUrl> IosTransferController::reserveSources(const std::vector<QUrl>& picked, std::uint64_t& reservation) {
    std::set<std::string> current;
    for (const auto& selection : state_.value().selections) {
        current.insert(selection.manifest().transferId());
    }
    // Selections that were sent, removed or cleared are forgotten here rather than when they go,
    // which makes their files available to this pick.
    std::erase_if(selectionSources_, [&current](const auto& entry) { return !current.contains(entry.first); });
    std::set<std::string> held;
    for (const auto& [id, sources] : selectionSources_) {
        held.insert(sources.begin(), sources.end());
    }
    // Picks still being prepared have no selection yet, so their reservations are what stops an
    // overlapping pick from taking the same file.
    for (const auto& [id, sources] : reservedSources_) {
        held.insert(sources.begin(), sources.end());
    }
    std::vector<QUrl> fresh;
    std::set<std::string> reserved;
    for (const QUrl& url : picked) {
        const std::string key = sourceKey(url);
        // The insert succeeds just for a key not seen before, so this one test also drops repeats
        // within the pick itself.
        if (held.insert(key).second) {
            fresh.push_back(url);
            reserved.insert(key);
        }
    }
    reservation = ++lastReservation_;
    reservedSources_.emplace(reservation, std::move(reserved));
    return fresh;
}

// Ends a reservation. Without a selection id the sources become free to pick again; with one, the
// kept sources are held for as long as that selection is in the state. The selection has to be
// appended first, since reserveSources drops entries whose id the state does not contain.
void IosTransferController::settleSources(std::uint64_t reservation, const std::optional<std::string>& selectionId,
                                          const std::vector<QUrl>& kept) {
    reservedSources_.erase(reservation);
    if (!selectionId) {
        return;
    }
    auto& sources = selectionSources_[*selectionId];
    for (const QUrl& url : kept) {
        sources.insert(sourceKey(url));
    }
}

void IosTransferController::chooseContent(ui::ContentChoice choice) {
    if (onChooseContent_) {
        onChooseContent_(choice);
    } else {
        showError(kNoPickerText);
    }
}

void IosTransferController::chooseDestination() {
    openDestination();
}

void IosTransferController::openDestination() {
    if (onOpenDestination_) {
        onOpenDestination_();
    } else {
        showError(kNoBrowserText);
    }
}

void IosTransferController::appendUnavailable(const std::vector<transfer::UnavailableContent>& items) {
    update([&items](ui::GeneralTransferState& state) {
        state.unavailable.insert(state.unavailable.end(), items.begin(), items.end());
    });
}

void IosTransferController::appendSelection(const transfer::SelectedContent& content, bool clearDevice) {
    // The unreadable items go in together with the selection. While that list is not empty,
    // runSelectDevice does not start a send by itself.
    update([&content, clearDevice](ui::GeneralTransferState& state) {
        state.selections.push_back(content);
        state.unavailable.insert(state.unavailable.end(), content.unavailable().begin(), content.unavailable().end());
        if (clearDevice) {
            state.selectedDevice.reset();
        }
    });
}

void IosTransferController::addUrls(std::vector<QUrl> urls, transfer::TransferContentKind kind) {
    perform(
        [this, urls = std::move(urls), kind](std::stop_token stop) { return runAddUrls(std::move(stop), urls, kind); });
}

QCoro::Task<> IosTransferController::runAddUrls(std::stop_token stop, std::vector<QUrl> urls,
                                                transfer::TransferContentKind kind) {
    std::uint64_t reservation = 0;
    urls = reserveSources(urls, reservation);
    if (urls.empty()) {
        // An empty result was still given a reservation number, so it is settled here too.
        settleSources(reservation, std::nullopt, {});
        co_return;
    }
    // A count rather than a flag, because several picks can be in preparation at once.
    ++preparing_;
    update([](ui::GeneralTransferState& state) { state.selectionBusy = true; });
    std::optional<std::string> selected;
    std::optional<std::vector<transfer::UnavailableContent>> nothingReadable;
    std::exception_ptr failure;
    try {
        auto preparing =
            onThread(stop, [access = contentAccess_, picked = pickedUrls(urls), kind](std::stop_token inner) {
                // A pick that no one transfer can carry is refused now, not at the send, and at the
                // entry that shows it: the files after it are not read.
                std::string id = transfer::newTransferId();
                transfer::OneMessageMeasure measure(id);
                return access->prepare(picked, std::move(id), kind, inner, &measure);
            });
        const transfer::SelectedContent content = co_await preparing;
        // New content withdraws the consent given through continueAvailable, which covered only
        // the items listed at that time.
        partialAllowed_ = false;
        selected = content.manifest().transferId();
        appendSelection(content);
    } catch (const transfer::NoAvailableContent& none) {
        // Finding nothing readable is not treated as an error: the items are listed as unavailable
        // and nothing is rethrown.
        nothingReadable = none.unavailable();
    } catch (...) {
        failure = std::current_exception();
    }
    // After a failure the id is empty, so every source of this pick is released and can be tried
    // again.
    settleSources(reservation, selected, urls);
    if (nothingReadable) {
        appendUnavailable(*nothingReadable);
    }
    // With two picks running, the first to end takes the count from 2 to 1 and the state stays
    // busy; the second takes it to 0 and clears it.
    const bool busy = --preparing_ > 0;
    update([busy](ui::GeneralTransferState& state) { state.selectionBusy = busy; });
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void IosTransferController::addMedia(std::vector<QUrl> picked) {
    perform([this, picked = std::move(picked)](std::stop_token stop) { return runAddMedia(std::move(stop), picked); });
}

// Each picked photo or video gets a copy of its own, which the selection then owns; an item that
// cannot be copied or read is left out as unavailable, and a pick that fails as a whole leaves no
// copy behind.
QCoro::Task<> IosTransferController::runAddMedia(std::stop_token stop, std::vector<QUrl> picked) {
    std::uint64_t reservation = 0;
    picked = reserveSources(picked, reservation);
    if (picked.empty()) {
        settleSources(reservation, std::nullopt, {});
        co_return;
    }
    ++preparing_;
    update([](ui::GeneralTransferState& state) { state.selectionBusy = true; });
    // Folders of the copies made so far. They pass to the selection on success and are discarded
    // if the pick fails.
    std::vector<std::string> folders;
    // The picked items that made it into the selection; one left out may be picked again.
    std::vector<QUrl> copied;
    std::optional<std::string> selected;
    transfer::ContentManifestBuilder builder;
    std::optional<std::vector<transfer::UnavailableContent>> nothingReadable;
    // co_await is not allowed inside a catch handler, so the outcome is kept here and the clean-up
    // runs after the try block.
    std::exception_ptr failure;
    try {
        for (const QUrl& url : picked) {
            const bool video = isVideo(url);
            std::vector<std::string> itemFolders;
            bool usable = true;
            try {
                // Not cancellable: a copy made is always recorded, so a cancelled pick removes it.
                auto copying = onThread(std::stop_token(), [this, url] { return copies_.copy(url); });
                const QUrl copy = co_await copying;
                itemFolders = copies_.directories({copy});
                // Recorded before the stop check below, so that a cancelled pick still finds this
                // copy among the folders to discard.
                folders.insert(folders.end(), itemFolders.begin(), itemFolders.end());
                runtime::throwIfStopped(stop);
                auto preparing = onThread(stop, [access = contentAccess_, copy, video](std::stop_token inner) {
                    return access->prepare(
                        {pickedUrl(copy)}, transfer::newTransferId(),
                        video ? transfer::TransferContentKind::VIDEO : transfer::TransferContentKind::PHOTO, inner);
                });
                builder.include(co_await preparing);
            } catch (const runtime::CancelledError&) {
                // A cancel ends the whole pick; it must not be taken for one unreadable item by
                // the handler below.
                throw;
            } catch (const std::exception&) {
                usable = false;
            }
            if (usable) {
                copied.push_back(url);
            } else {
                // These folders are discarded right away, so they must leave the common list, or
                // the selection would own folders that are gone. If the copy itself failed,
                // itemFolders is empty and nothing is taken out.
                std::erase_if(folders, [&itemFolders](const std::string& folder) {
                    return std::find(itemFolders.begin(), itemFolders.end(), folder) != itemFolders.end();
                });
                auto discarding = onPool(std::stop_token(), [this, itemFolders] { copies_.discard(itemFolders); });
                co_await discarding;
                const std::string name = url.fileName().trimmed().toStdString();
                // The item is listed under its file name, or under the general media name when the
                // URL yields none.
                builder.unavailable(name.empty() ? kMediaName : name, transfer::ContentAccessFailure::UNAVAILABLE);
            }
        }
        const transfer::SelectedContent content = std::move(builder).build(false);
        // The items were prepared one by one, so the size of the joined manifest can be judged
        // only now. A refusal lands in the handler below and the copies are discarded.
        transfer::requireOneMessage(content.manifest());
        partialAllowed_ = false;
        // From here the selection owns the folders: removing or clearing it discards them, and
        // enqueue binds them to the transfer.
        selectionCopies_[content.manifest().transferId()] = folders;
        selected = content.manifest().transferId();
        appendSelection(content);
    } catch (const transfer::NoAvailableContent& none) {
        nothingReadable = none.unavailable();
    } catch (...) {
        failure = std::current_exception();
    }
    settleSources(reservation, selected, copied);
    if (nothingReadable || failure) {
        // Runs with an empty stop token, since the pick may have ended because of a cancel and the
        // copies must go all the same.
        auto discarding = onPool(std::stop_token(), [this, folders] { copies_.discard(folders); });
        co_await discarding;
    }
    if (nothingReadable) {
        appendUnavailable(*nothingReadable);
    }
    const bool busy = --preparing_ > 0;
    update([busy](ui::GeneralTransferState& state) { state.selectionBusy = busy; });
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Text has no source file, so nothing is reserved or copied. Adding the same text twice gives two
// selections, each with its own transfer id.
void IosTransferController::addText(const std::string& text, bool link) {
    perform([this, text, link](std::stop_token) {
        return runSync([this, text, link] {
            const transfer::SelectedContent content =
                link ? inline_.link(text, transfer::newTransferId()) : inline_.text(text, transfer::newTransferId());
            update([&content](ui::GeneralTransferState& state) { state.selections.push_back(content); });
        });
    });
}

void IosTransferController::removeSelection(const std::string& transferId) {
    perform([this, transferId](std::stop_token stop) { return runRemoveSelection(std::move(stop), transferId); });
}

QCoro::Task<> IosTransferController::runRemoveSelection(std::stop_token stop, std::string id) {
    // Waits for a send in progress. If that send took this selection, the lookups below find
    // nothing and the call changes nothing.
    auto locking = submitting_.lock(stop);
    auto guard = co_await locking;
    if (const auto share = selectionShares_.find(id); share != selectionShares_.end()) {
        if (shareDrafts_ != nullptr) {
            auto discarding =
                onPool(stop, [drafts = shareDrafts_, draftId = share->second] { drafts->discard(draftId); });
            co_await discarding;
        }
        // Erased by id and not through the iterator, which may no longer be valid after the await.
        selectionShares_.erase(id);
    }
    if (const auto owned = selectionCopies_.find(id); owned != selectionCopies_.end()) {
        // The list is copied out before the entry is erased, because the discard runs later on the
        // pool and needs its own copy.
        const std::vector<std::string> folders = owned->second;
        selectionCopies_.erase(owned);
        auto discarding = onPool(stop, [this, folders] { copies_.discard(folders); });
        co_await discarding;
    }
    // The selection leaves the state last, so it stays visible until its draft and copies have
    // been discarded.
    update([&id](ui::GeneralTransferState& state) {
        std::erase_if(state.selections, [&id](const transfer::SelectedContent& content) {
            return content.manifest().transferId() == id;
        });
    });
}

void IosTransferController::clearSelection() {
    perform([this](std::stop_token stop) { return runClearSelection(std::move(stop)); });
}

QCoro::Task<> IosTransferController::runClearSelection(std::stop_token stop) {
    auto locking = submitting_.lock(stop);
    auto guard = co_await locking;
    // Several selections can come from one share draft; the set makes each draft be discarded
    // once.
    std::set<std::string> draftIds;
    for (const auto& [selection, draftId] : selectionShares_) {
        draftIds.insert(draftId);
    }
    if (shareDrafts_ != nullptr) {
        auto discarding = onPool(stop, [drafts = shareDrafts_, draftIds] {
            for (const auto& draftId : draftIds) {
                drafts->discard(draftId);
            }
        });
        co_await discarding;
    }
    selectionShares_.clear();
    std::vector<std::string> folders;
    for (const auto& [selection, owned] : selectionCopies_) {
        folders.insert(folders.end(), owned.begin(), owned.end());
    }
    auto discarding = onPool(stop, [this, folders] { copies_.discard(folders); });
    co_await discarding;
    selectionCopies_.clear();
    partialAllowed_ = false;
    update([](ui::GeneralTransferState& state) {
        // selectionSources_ is not touched here: the next reserveSources sees that these ids are
        // gone and frees their files.
        state.selections.clear();
        state.unavailable.clear();
    });
}

void IosTransferController::continueAvailable() {
    // enqueue passes this consent to joinSelections. It lasts until the next file or media
    // selection is added or everything is cleared.
    partialAllowed_ = true;
    update([](ui::GeneralTransferState& state) { state.unavailable.clear(); });
}

} // namespace tandrel::ios
