/*
 * Collects shared items in a hidden work directory and publishes them with one rename. An append
 * makes items/ID below pending_, fills it and then adds to entries_; commit writes entries_ to
 * draft.json and renames the directory to the draft's id, while abort deletes it. operation_ lets
 * one of these run at a time, and cancellation_ guards the flag alone, so cancel can reach a copy
 * in progress. Where both are held, operation_ is taken first. Once finished_ is set, appends and
 * commit throw FINISHED.
 */
#include "TandrelShare/ShareDraftSession.h"

#include "TandrelShare/ShareBuildSettings.h"
#include "TandrelShare/ShareDraftError.h"
#include "TandrelShare/ShareFiles.h"
#include "TandrelShare/ShareNames.h"

#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace tandrel::share {

namespace {

const QString kTextName = QStringLiteral("Metin.txt");
const QString kLinkName = QStringLiteral("Bağlantı.txt");
constexpr const char* kDraftFile = "draft.json";
constexpr const char* kDraftFileWork = ".draft.json.tmp";

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// Tells which kinds appendFile accepts; TEXT and LINK come from appendText, which writes the file
// itself.
bool storableKind(SharedContentKind kind) {
    switch (kind) {
    case SharedContentKind::FILE:
    case SharedContentKind::FOLDER:
    case SharedContentKind::PHOTO:
    case SharedContentKind::VIDEO:
        return true;
    case SharedContentKind::TEXT:
    case SharedContentKind::LINK:
        return false;
    }
    return false;
}

std::string bytes(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

} // namespace

ShareDraftSession::ShareDraftSession(const std::string& root)
    : id_(newId()), root_(root), pending_(root + "/." + bytes(id_) + ".pending") {
    // Made and locked while the root is locked: a clean-up of abandoned work directories, which
    // takes the same lock, never finds this one unlocked.
    const files::FileDescriptor rootLock = files::lockDirectory(root_, true);
    // For the id abc this is ROOT/.abc.pending. mkdir fails on an existing name, so the session
    // starts with an empty directory of its own.
    if (::mkdir(pending_.c_str(), 0700) != 0) {
        files::throwErrno(errno, "share draft cannot be created");
    }
    try {
        // held_ keeps the lock until commit or abort is done. If it can't be had, the directory is
        // removed again so that nothing is left behind.
        held_ = files::lockDirectory(pending_, false);
    } catch (const std::system_error&) {
        ::rmdir(pending_.c_str());
        throw;
    }
}

void ShareDraftSession::appendFile(const QUrl& url, SharedContentKind kind,
                                   const std::optional<QString>& suggestedName) {
    const std::lock_guard operation(operation_);
    if (finished_) {
        throw ShareDraftError(ShareDraftError::Kind::FINISHED);
    }
    checkCancellation();
    if (!url.isLocalFile() || !storableKind(kind)) {
        throw ShareDraftError(ShareDraftError::Kind::UNSUPPORTED_SOURCE);
    }
    const std::string source = files::localPath(url);
    struct stat status {};
    if (::lstat(source.c_str(), &status) != 0) {
        files::throwErrno(errno, "shared item cannot be read");
    }
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        throw ShareDraftError(ShareDraftError::Kind::UNSUPPORTED_SOURCE);
    }
    // A directory for each entry lets two files named a.txt sit in one draft without clashing.
    const QString entryId = newId();
    const QString name = safeName(suggestedName.value_or(files::lastComponent(source)));
    const std::string destination = makeEntryDirectory(entryId) + "/" + bytes(name);
    // The callback lets a cancel break off a long copy by throwing out of copyTree; the check
    // after it catches a cancel that came after the last callback.
    const files::Copied copied = files::copyTree(source, destination, [this] { checkCancellation(); });
    checkCancellation();
    // The kind follows what was copied: the source may have been swapped since it was looked at
    // (here, or by the host before the append), and the app refuses a kind that does not match.
    SharedContentKind stored = kind;
    // A PHOTO that turns out to be a directory becomes FOLDER, a FOLDER that turns out to be a
    // file becomes FILE, and a VIDEO that is a file stays VIDEO.
    if (copied == files::Copied::DIRECTORY) {
        stored = SharedContentKind::FOLDER;
    } else if (kind == SharedContentKind::FOLDER) {
        stored = SharedContentKind::FILE;
    }
    // Added last, so draft.json never names an item whose copy threw.
    entries_.push_back({entryId, name, stored, QStringLiteral("items/") + entryId + QLatin1Char('/') + name});
}

void ShareDraftSession::appendText(const QString& text, bool link) {
    const std::lock_guard operation(operation_);
    if (finished_) {
        throw ShareDraftError(ShareDraftError::Kind::FINISHED);
    }
    checkCancellation();
    // Tested before anything is created, so a refused link leaves no directory.
    if (link && !isLinkText(text)) {
        throw ShareDraftError(ShareDraftError::Kind::INVALID_LINK);
    }
    const QString entryId = newId();
    const QString& name = link ? kLinkName : kTextName;
    const std::string directory = makeEntryDirectory(entryId);
    const files::FileDescriptor directoryFd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (directoryFd.get() < 0) {
        files::throwErrno(errno, "shared item cannot be written");
    }
    files::writeNewFile(directoryFd.get(), bytes(name).c_str(), text.toUtf8(), false);
    entries_.push_back({entryId, name, link ? SharedContentKind::LINK : SharedContentKind::TEXT,
                        QStringLiteral("items/") + entryId + QLatin1Char('/') + name});
}

// Holds both locks to the end, so a cancel either comes first and is obeyed or waits until the
// commit is over. It reads cancelled_ directly because checkCancellation would lock cancellation_
// a second time. If a step before the publishing rename throws, finished_ stays false and abort
// can still remove the work directory.
QString ShareDraftSession::commit() {
    const std::lock_guard operation(operation_);
    const std::lock_guard cancellation(cancellation_);
    if (finished_) {
        throw ShareDraftError(ShareDraftError::Kind::FINISHED);
    }
    if (cancelled_) {
        throw ShareDraftError(ShareDraftError::Kind::CANCELLED);
    }
    if (entries_.empty()) {
        throw ShareDraftError(ShareDraftError::Kind::EMPTY);
    }
    const SharedDraft draft{SharedDraft::kVersion, shareOwner(), id_, entries_};
    const QByteArray encoded = encodeDraftJson(draft);
    if (encoded.size() > SharedDraft::kMaxEncodedBytes) {
        throw ShareDraftError(ShareDraftError::Kind::TOO_LARGE);
    }
    const files::FileDescriptor pendingFd(::open(pending_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (pendingFd.get() < 0) {
        files::throwErrno(errno, "share draft cannot be written");
    }
    // Written aside and moved into place, so "draft.json" is whole or absent.
    files::writeNewFile(pendingFd.get(), kDraftFileWork, encoded, true);
    if (::renameat(pendingFd.get(), kDraftFileWork, pendingFd.get(), kDraftFile) != 0) {
        files::throwErrno(errno, "share draft cannot be written");
    }
    // Puts the name draft.json on disk before the directory is published, so that a crash doesn't
    // leave a published draft without it.
    if (::fsync(pendingFd.get()) != 0) {
        files::throwErrno(errno, "share draft cannot be written");
    }
    // The reader sees the draft either not at all or complete: one rename within the drafts root,
    // never over an existing directory.
    const std::string published = root_ + "/" + bytes(id_);
    if (::renameat2(AT_FDCWD, pending_.c_str(), AT_FDCWD, published.c_str(), RENAME_NOREPLACE) != 0) {
        files::throwErrno(errno, "share draft cannot be published");
    }
    files::fsyncDirectory(root_);
    finished_ = true;
    held_ = files::FileDescriptor();
    return id_;
}

void ShareDraftSession::cancel() noexcept {
    const std::lock_guard cancellation(cancellation_);
    cancelled_ = true;
}

void ShareDraftSession::abort() {
    // Cancelling first makes a running copy stop at its next check; otherwise the lock below would
    // wait for the whole copy.
    cancel();
    const std::lock_guard operation(operation_);
    if (finished_) {
        // Already committed or aborted: a published draft is left alone.
        return;
    }
    // remove_all never follows a symbolic link; it removes the link itself.
    std::error_code error;
    std::filesystem::remove_all(pending_, error);
    if (error) {
        // finished_ is still false here, so abort can be called again.
        throw std::system_error(error, "share draft cannot be removed");
    }
    finished_ = true;
    held_ = files::FileDescriptor();
}

void ShareDraftSession::checkCancellation() {
    const std::lock_guard cancellation(cancellation_);
    if (cancelled_) {
        throw ShareDraftError(ShareDraftError::Kind::CANCELLED);
    }
}

std::string ShareDraftSession::makeEntryDirectory(const QString& entryId) {
    const std::string items = pending_ + "/items";
    // EEXIST is normal from the second entry on, as the entries share items; the entry's own
    // directory below has to be new.
    if (::mkdir(items.c_str(), 0700) != 0 && errno != EEXIST) {
        files::throwErrno(errno, "share draft cannot be written");
    }
    const std::string entry = items + "/" + bytes(entryId);
    if (::mkdir(entry.c_str(), 0700) != 0) {
        files::throwErrno(errno, "share draft cannot be written");
    }
    return entry;
}

} // namespace tandrel::share
