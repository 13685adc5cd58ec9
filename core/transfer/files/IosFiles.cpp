/*
 * Finds a destination folder, pins it by device and inode, and reaches what lies below it through
 * open directory descriptors, one piece at a time and without following links. prepare must come
 * before the calls that walk down from the root, because it records the identity that openRoot
 * checks on each opening. The methods that take a path split it, open the parent and then work on
 * the last piece; those that take a folder and a name skip that walk. Failed system calls surface
 * as IosFileFailure with their errno, and a name already taken during creation as
 * IosFileCollision.
 */
#include "transfer/files/IosFiles.h"

#include "transfer/files/IosFileCalls.h"

#include "crypto/Blake2b256Stream.h"
#include "runtime/CancelledError.h"
#include "runtime/Failure.h"
#include "runtime/Text.h"
#include "transfer/files/IosFileFailure.h"
#include "transfer/files/IosSourceReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tandrel::transfer {

using files::fail;
using files::onePiece;
using files::parentPieces;
using files::parts;
using files::syncAndClose;

namespace {

// O_NOFOLLOW guards only the last piece of a path. childDirectory opens a single piece per call,
// so there it covers every level.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// O_NONBLOCK keeps the open of a FIFO or a device from waiting; it is then refused as no regular file.
constexpr int kFileFlags = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;

// A NUL is refused because the system calls take C strings: they would stop at it and act on a
// shorter path than the one checked.
void requireAbsolute(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
        throw runtime::ArgumentError("absolute file path required");
    }
}

std::string lastComponent(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// For "/a" the only slash is at 0 and the parent is "/"; "/a/b" gives "/a".
std::string parentPath(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The names come deepest first, so they are added from the back: "/data" with c, b becomes
// "/data/b/c". Trailing slashes go first, so that "/" with b gives "/b" and not "//b".
std::string withComponents(std::string base, const std::vector<std::string>& missingBottomUp) {
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    for (auto it = missingBottomUp.rbegin(); it != missingBottomUp.rend(); ++it) {
        base += "/" + *it;
    }
    return base.empty() ? std::string("/") : base;
}

// realpath fails on a path that does not exist, so only the existing front part is resolved and
// the missing names are put back behind it. If /link points to /data and holds sub, "/link/sub/x"
// without x becomes "/data/sub/x". The climb ends at "/" at the latest. A link as the deepest
// existing piece is not resolved: pathInfo throws ELOOP for it.
std::string canonicalDestination(const std::string& normalised) {
    std::vector<std::string> missing;
    std::string current = normalised;
    while (!IosFiles::pathInfo(current)) {
        missing.push_back(lastComponent(current));
        current = parentPath(current);
    }
    char* resolved = ::realpath(current.c_str(), nullptr);
    if (resolved == nullptr) {
        fail("realpath");
    }
    std::string text(resolved);
    std::free(resolved);
    return withComponents(std::move(text), missing);
}

// Counts attempts, including failed ones, and separately for each thread, so it needs no lock and
// directoryOpens reports only the calling thread's openings.
thread_local std::uint64_t directoriesOpened = 0;

IosDescriptor childDirectory(const IosDescriptor& parent, const std::string& name, bool create) {
    ++directoriesOpened;
    // EEXIST is accepted because the folder may be there already or have just been made by someone
    // else. Whether the name really is a directory is settled by the openat below.
    if (create && ::mkdirat(parent.get(), name.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
        fail("mkdir");
    }
    const int fd = ::openat(parent.get(), name.c_str(), kDirectoryFlags);
    if (fd < 0) {
        // Linux checks O_DIRECTORY before O_NOFOLLOW, so a link reads as ENOTDIR; it is a link all the same.
        int code = errno;
        // The errno of openat is already kept in `code`, since fstatat may overwrite it.
        struct stat status {};
        if (code == ENOTDIR && ::fstatat(parent.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(status.st_mode)) {
            code = ELOOP;
        }
        throw IosFileFailure(code, "directory");
    }
    return IosDescriptor(fd);
}

std::int64_t fileSystemFreeSpace(int rootDescriptor) {
    struct statvfs status {};
    if (::fstatvfs(rootDescriptor, &status) != 0) {
        fail("space");
    }
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Keeps the division below from dividing by zero if the file system reports no block size.
    const auto blockSize = std::max<std::uint64_t>(status.f_frsize, 1);
    const auto blocks = static_cast<std::uint64_t>(status.f_bavail);
    // Comparing with the quotient finds an overflow before the multiplication could cause it; such
    // a total is capped at the largest int64. 1000 free blocks of 4096 bytes give 4096000.
    return blocks > kMax / blockSize ? std::numeric_limits<std::int64_t>::max()
                                     : static_cast<std::int64_t>(blocks * blockSize);
}

} // namespace

namespace files {

// Must directly follow the failed call, before anything else can change errno.
[[noreturn]] void fail(std::string_view operation) {
    throw IosFileFailure(errno, operation);
}

// The relative-path rule: non-empty pieces that are neither "." nor "..", no NUL, no backslash.
std::vector<std::string> parts(std::string_view path) {
    if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos) {
        throw runtime::ArgumentError("unsafe receive path");
    }
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        const auto piece = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // The empty piece covers "", "/a", "a/" and "a//b" alike. The returned list is therefore
        // never empty, which pieces.back() and parentPieces rely on.
        if (piece.empty() || piece == "." || piece == "..") {
            throw runtime::ArgumentError("unsafe receive path");
        }
        pieces.emplace_back(piece);
        if (slash == std::string_view::npos) {
            return pieces;
        }
        start = slash + 1;
    }
}

// The kernel would walk a name such as "a/b" by itself and follow a link at a, so methods that
// take an open folder accept a single piece only.
std::string onePiece(std::string_view name) {
    auto pieces = parts(name);
    if (pieces.size() != 1) {
        throw runtime::ArgumentError("unsafe receive path");
    }
    return std::move(pieces.front());
}

// A view into the caller's vector, which must outlive it. A single piece leaves an empty span,
// which stands for the root.
std::span<const std::string> parentPieces(const std::vector<std::string>& pieces) {
    return std::span<const std::string>(pieces).first(pieces.size() - 1);
}

void syncAndClose(IosDescriptor& file) {
    if (::fsync(file.get()) != 0) {
        fail("sync");
    }
    file.close();
}

} // namespace files

// Works on the text alone and does not look at the disk: "/a/./b//../c" becomes "/a/c". A ".."
// with nothing left to drop is refused, unlike in the kernel, where it stays at "/".
std::string IosFiles::absolute(std::string_view path) {
    requireAbsolute(path);
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    // A path that ends in a slash leaves start equal to the size; that last round sees an empty
    // piece and skips it.
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto piece = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (piece == "..") {
            if (kept.empty()) {
                throw runtime::ArgumentError("file path escapes root");
            }
            kept.pop_back();
        } else if (!piece.empty() && piece != ".") {
            kept.push_back(piece);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    std::string result;
    for (const auto piece : kept) {
        result += "/";
        result += piece;
    }
    return result.empty() ? std::string("/") : result;
}

// location_ is computed from requested_, so requested_ must stay declared before it in the class.
// Nothing is created on disk here, and an empty `freeSpace` falls back to asking the file system.
IosFiles::IosFiles(std::string_view location, FreeSpace freeSpace)
    : requested_(absolute(location)), location_(canonicalDestination(requested_)),
      freeSpace_(freeSpace ? std::move(freeSpace) : FreeSpace(fileSystemFreeSpace)) {}

// Only ENOENT means absent. Other errors throw, among them ENOTDIR for a path that leads through a
// file and ELOOP for a link at its end.
std::optional<IosFileInfo> IosFiles::pathInfo(std::string_view path) {
    requireAbsolute(path);
    struct stat status {};
    if (::lstat(std::string(path).c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        fail("stat");
    }
    return IosFileInfo::of(status);
}

std::string IosFiles::prepare(bool create) {
    // Resolved again because a link or folder along the path may have changed since construction;
    // the root would then lie elsewhere than the stored location.
    if (canonicalDestination(requested_) != location_) {
        throw runtime::ArgumentError("receive destination changed");
    }
    const auto existing = pathInfo(requested_);
    if (existing && !existing->directory()) {
        throw runtime::ArgumentError("receive destination is not a directory");
    }
    auto root = openDirectory(location_, create);
    // Taken from the opened descriptor and not by path, so it belongs to the very folder that was
    // opened.
    rootIdentity_ = IosFileInfo::ofDescriptor(root.get()).identity();
    root.close();
    // Set last, so a first prepare that throws leaves the object unprepared.
    prepared_ = true;
    return location_;
}

bool IosFiles::destinationExists() const {
    return pathInfo(requested_).has_value();
}

// Climbs to the deepest folder that exists, opens it and makes the missing ones downwards from
// there. For "/data/b/c" with only /data present, `missing` is c, b, and the reverse loop makes b
// and then c, each inside the folder just opened.
IosDescriptor IosFiles::openDirectory(const std::string& path, bool create) const {
    std::vector<std::string> missing;
    std::string current = path;
    while (!pathInfo(current)) {
        missing.push_back(lastComponent(current));
        current = parentPath(current);
    }
    if (!missing.empty() && !create) {
        // ENOENT on purpose: matches, statusOf and remove read this code as an absent entry.
        throw IosFileFailure(ENOENT, "directory");
    }
    ++directoriesOpened;
    const int fd = ::open(current.c_str(), kDirectoryFlags);
    if (fd < 0) {
        fail("root");
    }
    IosDescriptor level(fd);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        level = childDirectory(level, *it, true);
    }
    return level;
}

std::uint64_t IosFiles::directoryOpens() noexcept {
    return directoriesOpened;
}

// The path alone proves nothing, since the folder could have been moved away and another put in
// its place. Comparing device and inode with those noted by prepare catches that on each opening.
IosDescriptor IosFiles::openRoot() const {
    auto root = openDirectory(location_, false);
    if (!rootIdentity_ || IosFileInfo::ofDescriptor(root.get()).identity() != *rootIdentity_) {
        throw IosFileFailure(ELOOP, "receive root changed");
    }
    return root;
}

// An empty list gives the root itself. The next level is opened before the assignment replaces its
// parent, so the walk never goes back to a path from the root.
IosDescriptor IosFiles::openRelativeDirectory(std::span<const std::string> pieces, bool create) const {
    if (!prepared_) {
        throw runtime::StateError("receive files are not prepared");
    }
    auto current = openRoot();
    for (const auto& piece : pieces) {
        current = childDirectory(current, piece, create);
    }
    return current;
}

IosDescriptor IosFiles::openFile(std::string_view path, int flags) const {
    const auto pieces = parts(path);
    const auto parent = openRelativeDirectory(parentPieces(pieces), false);
    return openFileAt(parent, pieces.back(), flags);
}

// Adds the flags against links and waiting to whatever the caller asks for. The mode matters only
// when O_CREAT makes a new file.
IosDescriptor IosFiles::openFileAt(const IosDescriptor& folder, const std::string& name, int flags) const {
    const int fd = ::openat(folder.get(), name.c_str(), flags | kFileFlags, kFileMode);
    if (fd < 0) {
        // open reports this only for O_CREAT together with O_EXCL, so it means that an exclusive
        // creation found the name taken.
        if (errno == EEXIST) {
            throw IosFileCollision();
        }
        fail("open");
    }
    IosDescriptor file(fd);
    // Checked on the descriptor, so the answer holds for the file in hand even if the name changes
    // meanwhile.
    if (!IosFileInfo::ofDescriptor(file.get()).regular()) {
        throw IosFileFailure(EINVAL, "regular file required");
    }
    return file;
}

// Returns the raw record, so a link is reported here while info() throws for it.
std::optional<struct stat> IosFiles::statusOf(std::string_view path) const {
    const auto pieces = parts(path);
    try {
        const auto parent = openRelativeDirectory(parentPieces(pieces), false);
        struct stat status {};
        if (::fstatat(parent.get(), pieces.back().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                return std::nullopt;
            }
            fail("stat");
        }
        return status;
    } catch (const IosFileFailure& failure) {
        // A missing folder on the way means that the entry is missing too.
        if (failure.code() == ENOENT) {
            return std::nullopt;
        }
        throw;
    }
}

std::optional<IosFileInfo> IosFiles::info(std::string_view path) const {
    const auto status = statusOf(path);
    return status ? std::optional(IosFileInfo::of(*status)) : std::nullopt;
}

std::int64_t IosFiles::availableSpace() const {
    auto root = openRootFolder();
    const auto free = availableSpaceIn(root);
    root.close();
    return free;
}

std::int64_t IosFiles::availableSpaceIn(const IosDescriptor& root) const {
    return freeSpace_(root.get());
}

IosDescriptor IosFiles::openRootFolder() const {
    if (!prepared_) {
        throw runtime::StateError("receive files are not prepared");
    }
    return openRoot();
}

// Asks two things: whether this object was prepared on that folder, and whether the path still
// leads to it now. A folder replaced since prepare fails the second.
bool IosFiles::rootIs(const std::string& identity) const {
    if (!rootIdentity_ || *rootIdentity_ != identity) {
        return false;
    }
    try {
        const auto now = pathInfo(location_);
        return now && now->directory() && now->identity() == identity;
    } catch (const IosFileFailure&) {
        // A link in the root's place is not the root.
        return false;
    }
}

// A failed stat, or a link under the name, counts as not being that folder. A name that is not a
// single plain piece still throws ArgumentError.
bool IosFiles::folderIs(const IosDescriptor& parent, std::string_view name, const std::string& identity) const {
    try {
        const auto now = infoIn(parent, name);
        return now && now->directory() && now->identity() == identity;
    } catch (const IosFileFailure&) {
        return false;
    }
}

// Makes each missing level and accepts those already there, so it can be repeated. createDirectory
// makes only the last level and treats an existing one as a collision.
void IosFiles::ensureDirectory(std::string_view path) const {
    openRelativeDirectory(parts(path), true).close();
}

void IosFiles::createDirectory(std::string_view path) const {
    const auto pieces = parts(path);
    auto parent = openRelativeDirectory(parentPieces(pieces), false);
    if (::mkdirat(parent.get(), pieces.back().c_str(), kDirectoryMode) != 0) {
        if (errno == EEXIST) {
            throw IosFileCollision();
        }
        fail("mkdir");
    }
    parent.close();
}

IosDescriptor IosFiles::openFolder(std::string_view path, bool create) const {
    return openRelativeDirectory(parts(path), create);
}

IosDescriptor IosFiles::openChild(const IosDescriptor& folder, std::string_view name, bool create) const {
    return childDirectory(folder, onePiece(name), create);
}

std::optional<IosFileInfo> IosFiles::infoIn(const IosDescriptor& folder, std::string_view name) const {
    struct stat status {};
    if (::fstatat(folder.get(), onePiece(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        fail("stat");
    }
    return IosFileInfo::of(status);
}

// Does not build an IosFileInfo, so a link counts as existing here, where infoIn would throw.
bool IosFiles::existsIn(const IosDescriptor& folder, std::string_view name) const {
    struct stat status {};
    if (::fstatat(folder.get(), onePiece(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return false;
        }
        fail("stat");
    }
    return true;
}

void IosFiles::createDirectoryIn(const IosDescriptor& folder, std::string_view name) const {
    if (::mkdirat(folder.get(), onePiece(name).c_str(), kDirectoryMode) != 0) {
        if (errno == EEXIST) {
            throw IosFileCollision();
        }
        fail("mkdir");
    }
}

void IosFiles::remove(std::string_view path) const {
    const auto pieces = parts(path);
    try {
        auto parent = openRelativeDirectory(parentPieces(pieces), false);
        removeIn(parent, pieces.back());
        parent.close();
    } catch (const IosFileFailure& failure) {
        // With a folder on the way missing, the file is gone as well, which is the state asked
        // for.
        if (failure.code() != ENOENT) {
            throw;
        }
    }
}

// With flags 0 unlinkat removes files and links, a link itself and not its target, but no
// directories. A name already gone is no error, so a removal can be repeated.
void IosFiles::removeIn(const IosDescriptor& folder, std::string_view name) const {
    if (::unlinkat(folder.get(), onePiece(name).c_str(), 0) != 0 && errno != ENOENT) {
        fail("unlink");
    }
}

// The callback lets the reader look the file up by path again later. It holds copies of this
// object and of the path, so it does not depend on either still being there.
std::unique_ptr<AssetReader> IosFiles::openReader(std::string_view path,
                                                  const std::optional<std::string>& version) const {
    auto file = openFile(path, O_RDONLY);
    return IosSourceReader::open(std::move(file), version,
                                 [files = *this, relative = std::string(path)] { return files.info(relative); });
}

void IosFiles::checkReadableIn(const IosDescriptor& folder, std::string_view name,
                               const std::optional<std::string>& version) const {
    const std::string piece = onePiece(name);
    // The reader's own checks; it is closed before `folder` can go.
    IosSourceReader::open(openFileAt(folder, piece, O_RDONLY), version, [this, &folder, &piece] {
        return infoIn(folder, piece);
    })->close();
}

// Works on an absolute path of its own, without the prepared root and its identity check. Links
// are refused only at the last piece; the folders before it are walked by the kernel. The callback
// looks up the same normalised path that was opened.
std::unique_ptr<AssetReader> IosFiles::openSelectedFile(std::string_view path,
                                                        const std::optional<std::string>& version) {
    const auto normalised = absolute(path);
    const int fd = ::open(normalised.c_str(), O_RDONLY | kFileFlags);
    if (fd < 0) {
        fail("source open");
    }
    return IosSourceReader::open(IosDescriptor(fd), version, [normalised] { return pathInfo(normalised); });
}

} // namespace tandrel::transfer
