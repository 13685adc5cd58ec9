#pragma once

#include <QString>

#include <memory>
#include <string>

namespace tandrel::share {

class ShareDraftSession;

// The drafts root "ShareDrafts" in the shared container: created 0700 with any missing parent,
// and it must be a real directory, not a symbolic link.
class ShareDraftStore {
public:
    explicit ShareDraftStore(const QString& container);

    const std::string& root() const noexcept { return root_; }

    std::shared_ptr<ShareDraftSession> begin() const;

    // Removes the work directories that no live session holds: those left by a run that was killed
    // before it could commit or abort. Each is removed whole; the first failure is raised after
    // the others were tried. Returns how many were removed.
    int removeAbandoned() const;

private:
    std::string root_;
};

} // namespace tandrel::share
