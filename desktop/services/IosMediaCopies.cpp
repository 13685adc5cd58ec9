/*
 * Gives each picked photo or video a folder of its own under the root and tracks it in two ways:
 * an in-memory set of folders in use, and an owner file on disk that outlives the process. A copy
 * starts in use with the owner "selection"; `bind` then records a transfer id and `release` ends
 * the use. `cleanup` deletes a folder only when both records show no need for it. Paths are
 * checked for the exact shape of a copy folder before an owner is rebound or a tree is removed.
 */
#include "desktop/services/IosMediaCopies.h"

#include "desktop/services/IosPaths.h"
#include "platform/files/PrivateFiles.h"
#include "runtime/Failure.h"
#include "runtime/Text.h"
#include "transfer/model/SafeName.h"

#include <QUuid>
#include <algorithm>
#include <system_error>

namespace tandrel::ios {

namespace {

using runtime::ArgumentError;
using runtime::StateError;

// A UUID without braces: 32 hexadecimal digits and 4 hyphens.
constexpr std::size_t kFolderNameLength = 36;
// An owner is "selection" or a transfer id; a longer file cannot name a live job of ours.
constexpr std::size_t kMaxOwnerBytes = 4096;

bool folderCharacter(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The last component of a URL's path, or empty when it has none.
std::string lastComponent(const QUrl& url) {
    const std::string path = withoutTrailingSlashes(url.path().toStdString());
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The text after the last "." of a name, when that dot does not start the name.
std::string extensionOf(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

} // namespace

IosMediaCopies::IosMediaCopies(std::string root) : root_(std::move(root)) {}

// For a source ending in IMG_1.HEIC, the name "Tatil" becomes "Tatil.HEIC", while "Tatil.x" keeps
// its own ending. With no name given, the base is "IMG_1.HEIC" itself. Making the name safe comes
// last, so it covers the added extension too.
std::string IosMediaCopies::fileName(const QUrl& source, const std::optional<std::string>& name) {
    std::string base = name && !runtime::isBlank(*name) ? *name : lastComponent(source);
    if (base.empty()) {
        base = "Medya";
    }
    const std::string extension = extensionOf(lastComponent(source));
    if (base.find('.') == std::string::npos && !extension.empty()) {
        base += "." + extension;
    }
    return transfer::SafeName::file(base);
}

// A check of the text alone; the disk is not touched. With the root "/r" the path must be 39
// characters long: 2 for the root, 1 for the slash and 36 for the name. The allowed characters
// include neither "." nor "/", so a parent step or a deeper path cannot pass. This is what keeps
// `discard` from removing a tree elsewhere.
bool IosMediaCopies::owned(std::string_view path) const {
    if (!path.starts_with(root_) || path.size() != root_.size() + 1 + kFolderNameLength || path[root_.size()] != '/') {
        return false;
    }
    const std::string_view name = path.substr(root_.size() + 1);
    return std::all_of(name.begin(), name.end(), folderCharacter);
}

void IosMediaCopies::requireOwned(std::string_view path) const {
    if (!owned(path)) {
        throw ArgumentError("Failed requirement.");
    }
}

// The atomic write keeps a reader from finding half an owner. Callers hold the lock.
void IosMediaCopies::owner(const std::string& folder, std::string_view text) {
    if (!platform::files::writeAtomically(folder + "/transfer", text)) {
        throw StateError("media owner could not be saved");
    }
}

QUrl IosMediaCopies::copy(const QUrl& source, const std::optional<std::string>& name) {
    const std::string folder = root_ + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    try {
        {
            // In use before it exists, so a cleanup never meets a half-made copy.
            std::lock_guard guard(lock_);
            active_.insert(folder);
            ensureIosDirectory(folder);
            owner(folder, "selection");
        }
        // The lock is already released here, so a long copy does not block other operations. The
        // folder's entry in the in-use set protects it from `cleanup` meanwhile.
        if (source.scheme() != QLatin1String("file")) {
            throw ArgumentError("Failed requirement.");
        }
        const std::string path = source.toLocalFile().toStdString();
        // An empty path is treated like a missing file, and anything but a regular file, such as a
        // directory, is refused before a target is written.
        const auto attributes = path.empty() ? std::nullopt : platform::files::attributesOf(path);
        if (!attributes) {
            throw StateError("Required value was null.");
        }
        if (attributes->type != platform::files::FileType::REGULAR) {
            throw ArgumentError("media representation must be a regular file");
        }
        const std::string target = folder + "/" + fileName(source, name);
        if (const int error = platform::files::copyRegularFile(path, target); error != 0) {
            const std::string description = std::system_category().message(error);
            throw StateError(description.empty() ? "media copy failed" : description);
        }
        return QUrl::fromLocalFile(QString::fromStdString(target));
    } catch (...) {
        // A failed clean-up is raised in place of the first failure.
        discard({folder});
        throw;
    }
}

// Works backwards from a copy's URL to its folder: the last component is cut off and the rest must
// pass `owned`. Two URLs in the same folder give one entry, and a picked document elsewhere on the
// disk gives none.
std::vector<std::string> IosMediaCopies::directories(const std::vector<QUrl>& urls) const {
    std::vector<std::string> folders;
    for (const QUrl& url : urls) {
        const std::string path = withoutTrailingSlashes(url.toLocalFile().toStdString());
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos) {
            continue;
        }
        std::string folder = path.substr(0, slash);
        if (owned(folder) && std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(std::move(folder));
        }
    }
    return folders;
}

// Call this before `release`. A folder that is released while its owner is still "selection" can
// be deleted by the next `cleanup`. A failure stops the loop, and folders handled before it keep
// the new owner.
void IosMediaCopies::bind(const std::vector<std::string>& folders, const std::string& transferId) {
    std::lock_guard guard(lock_);
    for (const std::string& folder : folders) {
        requireOwned(folder);
        owner(folder, transferId);
    }
}

void IosMediaCopies::release(const std::vector<std::string>& folders) {
    std::lock_guard guard(lock_);
    for (const std::string& folder : folders) {
        active_.erase(folder);
    }
}

// The lock is taken again when `cleanup` calls this, which is why the mutex is recursive.
void IosMediaCopies::discard(const std::vector<std::string>& folders) {
    std::lock_guard guard(lock_);
    for (const std::string& folder : folders) {
        requireOwned(folder);
        if (platform::files::exists(folder) && !platform::files::removeTree(folder)) {
            throw StateError("media copy cleanup failed");
        }
        // Reached only once the folder is gone. When removal fails, an in-use folder stays in the
        // set and later clean-ups skip it.
        active_.erase(folder);
    }
}

void IosMediaCopies::cleanup(const std::set<std::string>& liveIds) {
    std::lock_guard guard(lock_);
    if (!platform::files::exists(root_)) {
        return;
    }
    const auto names = platform::files::listNames(root_);
    if (!names) {
        throw StateError("media copies could not be listed");
    }
    for (const std::string& name : *names) {
        const std::string folder = root_ + "/" + name;
        // Entries that do not look like copy folders are left untouched, as are those in use.
        // After a restart the set is empty, so only the owner file can save a folder.
        if (!owned(folder) || active_.contains(folder)) {
            continue;
        }
        const auto attributes = platform::files::attributesOf(folder);
        if (!attributes) {
            throw StateError("Required value was null.");
        }
        if (attributes->type != platform::files::FileType::DIRECTORY) {
            throw ArgumentError("media copy directory changed");
        }
        // An owner file that is unreadable, empty or over 4096 bytes counts as no owner, and the
        // folder is deleted. So is one still marked "selection", unless the live ids hold that
        // word.
        const auto bytes = platform::files::readBounded(folder + "/transfer", kMaxOwnerBytes);
        const std::string owner = bytes && bytes->size() <= kMaxOwnerBytes
                                      ? runtime::sanitizeUtf8(std::string(bytes->begin(), bytes->end()))
                                      : "";
        if (owner.empty() || !liveIds.contains(owner)) {
            discard({folder});
        }
    }
}

} // namespace tandrel::ios
