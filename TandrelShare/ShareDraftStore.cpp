#include "TandrelShare/ShareDraftStore.h"

#include "TandrelShare/ShareDraftError.h"
#include "TandrelShare/ShareDraftSession.h"
#include "TandrelShare/ShareFiles.h"

#include <QFile>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <utility>
#include <vector>

namespace tandrel::share {

namespace {

bool lowerHex(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// "." + a lower-case UUID + ".pending", the only names a session gives its work directory.
bool workDirectoryName(std::string_view name) noexcept {
    constexpr std::string_view kSuffix = ".pending";
    constexpr std::size_t kUuidLength = 36;
    if (name.size() != 1 + kUuidLength + kSuffix.size() || name.front() != '.' || !name.ends_with(kSuffix)) {
        return false;
    }
    const std::string_view id = name.substr(1, kUuidLength);
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? id[i] != '-' : !lowerHex(id[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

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

int ShareDraftStore::removeAbandoned() const {
    std::vector<std::pair<std::string, files::FileDescriptor>> abandoned;
    {
        // Sessions are made and locked under the root's lock, so none is caught between the two.
        // It is held only while listing: removing is slow, and a new session need not wait.
        const files::FileDescriptor rootLock = files::lockDirectory(root_, true);
        for (const std::string& name : files::listNames(rootLock.get())) {
            if (!workDirectoryName(name)) {
                continue;
            }
            const std::string path = root_ + "/" + name;
            try {
                abandoned.emplace_back(path, files::lockDirectory(path, false));
            } catch (const std::system_error&) {
                // A live session holds it, or it is no directory of ours: left alone.
            }
        }
    }
    int removed = 0;
    std::error_code firstError;
    for (const auto& [path, held] : abandoned) {
        std::error_code error;
        // remove_all never follows a symbolic link inside the tree; it removes the link itself.
        std::filesystem::remove_all(path, error);
        if (!error) {
            ++removed;
        } else if (!firstError) {
            firstError = error;
        }
    }
    if (firstError) {
        throw std::system_error(firstError, "abandoned share draft cannot be removed");
    }
    return removed;
}

} // namespace tandrel::share
