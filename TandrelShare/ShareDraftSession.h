#pragma once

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
// the end either publishes it under its id (commit) or deletes it (abort). Appends, commit and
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

    // A shared file or folder; a directory is always stored as `FOLDER`.
    void appendFile(const QUrl& url, SharedContentKind kind = SharedContentKind::FILE,
                    const std::optional<QString>& suggestedName = std::nullopt);
    void appendText(const QString& text, bool link = false);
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
};

} // namespace tandrel::share
