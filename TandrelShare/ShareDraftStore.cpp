#include "TandrelShare/ShareDraftStore.h"

#include "TandrelShare/ShareDraftError.h"
#include "TandrelShare/ShareDraftSession.h"
#include "TandrelShare/ShareFiles.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace tandrel::share {

ShareDraftStore::ShareDraftStore(const QString& container) : root_(files::localPath(container) + "/ShareDrafts") {
    files::makeDirectories(root_);
    struct stat status {};
    if (::lstat(root_.c_str(), &status) != 0) {
        files::throwErrno(errno, "share directory cannot be read");
    }
    if (!S_ISDIR(status.st_mode)) {
        throw ShareDraftError(ShareDraftError::Kind::UNSUPPORTED_SOURCE);
    }
}

std::shared_ptr<ShareDraftSession> ShareDraftStore::begin() const {
    return std::make_shared<ShareDraftSession>(root_);
}

} // namespace tandrel::share
