#pragma once

#include "TandrelShare/ShareFiles.h"
#include "TandrelShare/SharedContentKind.h"
#include "TandrelShare/SharedDraft.h"

#include <QString>
#include <QUrl>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::share {

// Builds one draft in the hidden work directory "." + id + ".pending" of the drafts root and in
// the end either publishes it under its id (commit) or deletes it (abort). The session holds a
// lock on its work directory until then, so that a later run can tell it from the work directory
// of a run that was killed (ShareDraftStore::removeAbandoned). Appends, commit and
// abort run one at a time; `cancel` never waits for them, so a running copy stops at its next
// check. Failures are `ShareDraftError` or the system's own std::system_error; no step cleans up
// after itself, `abort` does.
class ShareDraftSession {
public:
    explicit ShareDraftSession(const std::string& root);
    ShareDraftSession(const ShareDraftSession&) = delete;
    ShareDraftSession& operator=(const ShareDraftSession&) = delete;

    const QString& id() const noexcept { return id_; }
    const std::string& pending() const noexcept { return pending_; }

    // A shared file or folder. Its kind follows what the copy found: a directory is a `FOLDER`, a
    // regular file given as a `FOLDER` is a `FILE`.
    void appendFile(const QUrl& url, SharedContentKind kind = SharedContentKind::FILE,
                    const std::optional<QString>& suggestedName = std::nullopt);
    void appendText(const QString& text, bool link = false);
    // Fails with `TOO_LARGE`, writing nothing, when "draft.json" would be larger than the app reads.
    QString commit();
    void cancel() noexcept;
    void abort();

private:
    void checkCancellation();
    // The entry's directory "items/<entryId>" in the work directory, created 0700.
    std::string makeEntryDirectory(const QString& entryId);

    const QString id_;
    const std::string root_;
    const std::string pending_;
    std::mutex operation_;
    std::mutex cancellation_;
    bool cancelled_ = false;                // guarded by cancellation_
    bool finished_ = false;                 // guarded by operation_
    std::vector<SharedDraftEntry> entries_; // guarded by operation_
    files::FileDescriptor held_;            // the work directory's lock; guarded by operation_
};

} // namespace tandrel::share
