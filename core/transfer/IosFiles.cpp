/*
 * Reads, writes and renames files below one receive directory, and opens single files elsewhere
 * for reading. The constructor resolves the destination and prepare records the identity of the
 * directory found there; work on relative paths needs that first. Each such call then reopens the
 * root, compares its identity and walks down one directory descriptor at a time, so a replaced
 * root or a link on the way is refused. Missing names, name collisions and other system errors are
 * kept apart, because callers treat absence as an ordinary answer.
 */
#include "transfer/IosFiles.h"

#include "crypto/Blake2b256Stream.h"
#include "runtime/CancelledError.h"
#include "runtime/Failure.h"
#include "runtime/Text.h"
#include "transfer/IosFileFailure.h"
#include "transfer/IosSourceReader.h"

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

namespace {

// O_NOFOLLOW refuses a link only as the last component of a path. That is why directories below
// the root are opened one name at a time and not by a joined path.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// O_NONBLOCK keeps the open of a FIFO or a device from waiting; it is then refused as no regular file.
constexpr int kFileFlags = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr std::size_t kHashBufferSize = 1'048'576;

// Takes the code from errno, so it has to run before another call can change that value.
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
        // An empty piece covers the empty path, a leading or trailing slash and a doubled one:
        // "a/b" gives two pieces, while "/a", "a/" and "a//b" are refused. The result therefore
        // holds at least one piece, which parentPieces and the uses of back() rely on.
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

// The span points into the given vector, which must outlive it. For a single piece it is empty,
// which means the root itself.
std::span<const std::string> parentPieces(const std::vector<std::string>& pieces) {
    return std::span<const std::string>(pieces).first(pieces.size() - 1);
}

void requireAbsolute(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
        throw runtime::ArgumentError("absolute file path required");
    }
}

std::string lastComponent(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// Expects a normalised absolute path: "/a/b" gives "/a", and "/a" gives "/", where a plain cut
// would give an empty string.
std::string parentPath(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The names were collected from the deepest level upwards, so they are appended in reverse. Base
// "/" with "b", "a" becomes "/a/b"; without the trimming it would start with two slashes.
std::string withComponents(std::string base, const std::vector<std::string>& missingBottomUp) {
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    for (auto it = missingBottomUp.rbegin(); it != missingBottomUp.rend(); ++it) {
        base += "/" + *it;
    }
    return base.empty() ? std::string("/") : base;
}

// realpath needs an existing path, so the missing tail is taken off first and put back afterwards.
// The climb ends at "/" at the latest. A link whose target is gone counts as existing here, and
// realpath then fails instead of the link being treated as a name still to be made.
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

IosDescriptor childDirectory(const IosDescriptor& parent, const std::string& name, bool create) {
    // EEXIST is no failure: the directory may have been there already or been made by someone else
    // just now. The open below decides whether the name really is a directory.
    if (create && ::mkdirat(parent.get(), name.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
        fail("mkdir");
    }
    const int fd = ::openat(parent.get(), name.c_str(), kDirectoryFlags);
    if (fd < 0) {
        // Linux checks O_DIRECTORY before O_NOFOLLOW, so a link reads as ENOTDIR; it is a link all the same.
        int code = errno;
        struct stat status {};
        if (code == ENOTDIR && ::fstatat(parent.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(status.st_mode)) {
            code = ELOOP;
        }
        throw IosFileFailure(code, "directory");
    }
    return IosDescriptor(fd);
}

// fsync can report a write error that the earlier writes did not, so success is reported only
// after it. The descriptor is closed by this call and cannot be used afterwards.
void syncAndClose(IosDescriptor& file) {
    if (::fsync(file.get()) != 0) {
        fail("sync");
    }
    file.close();
}

// Plain string order of the names as UTF-16 code units, which differs from UTF-8 byte order for
// characters above U+FFFF against those from U+E000 to U+FFFF.
std::u16string utf16Key(std::string_view name) {
    std::u16string key;
    for (const char32_t c : runtime::decodeUtf8(name)) {
        if (c >= 0x10000) {
            // U+1F600 becomes 0xD83D 0xDE00 and so sorts before U+FF21, although its UTF-8 bytes
            // would sort after it.
            key.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            key.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            key.push_back(static_cast<char16_t>(c));
        }
    }
    return key;
}

std::int64_t fileSystemFreeSpace(int rootDescriptor) {
    struct statvfs status {};
    if (::fstatvfs(rootDescriptor, &status) != 0) {
        fail("space");
    }
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // f_bavail counts in units of f_frsize; the minimum of 1 keeps the division below from
    // dividing by zero. Comparing by division avoids overflow in the product: with 4096-byte
    // blocks, 2^51 blocks or more yield the largest 64-bit value.
    const auto blockSize = std::max<std::uint64_t>(status.f_frsize, 1);
    const auto blocks = static_cast<std::uint64_t>(status.f_bavail);
    return blocks > kMax / blockSize ? std::numeric_limits<std::int64_t>::max()
                                     : static_cast<std::int64_t>(blocks * blockSize);
}

} // namespace

// Works on the text alone: "/a/./b/../c/" becomes "/a/c", and "/.." is an error instead of staying
// at the root. Links are not looked at, so ".." after a link drops the link's name and does not go
// to the parent of its target.
std::string IosFiles::absolute(std::string_view path) {
    requireAbsolute(path);
    std::vector<std::string_view> kept;
    std::size_t start = 0;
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

// location_ is computed from requested_, so the class must declare requested_ first. Construction
// reads the file system and can fail, but creates nothing. An empty function selects the file
// system's own figure for free space.
IosFiles::IosFiles(std::string_view location, FreeSpace freeSpace)
    : requested_(absolute(location)), location_(canonicalDestination(requested_)),
      freeSpace_(freeSpace ? std::move(freeSpace) : FreeSpace(fileSystemFreeSpace)) {}

// Describes a link itself, not its target. Only ENOENT counts as absent; a refused access or a
// file in the middle of the path throws, so the loops that climb to an existing parent do not
// mistake those for missing directories.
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
    // Resolves the requested path again, so a link changed since construction is noticed before
    // anything is created.
    if (canonicalDestination(requested_) != location_) {
        throw runtime::ArgumentError("receive destination changed");
    }
    // A missing destination passes this check; openDirectory then makes it, or fails with ENOENT
    // when create is false.
    const auto existing = pathInfo(requested_);
    if (existing && !existing->directory()) {
        throw runtime::ArgumentError("receive destination is not a directory");
    }
    auto root = openDirectory(location_, create);
    // From here on openRoot accepts only this directory. Another successful prepare records the
    // identity anew.
    rootIdentity_ = IosFileInfo::ofDescriptor(root.get()).identity();
    root.close();
    prepared_ = true;
    return location_;
}

bool IosFiles::destinationExists() const {
    return pathInfo(requested_).has_value();
}

// Opens the deepest existing directory by path and makes the rest below its descriptor. For
// "/a/b/c" with only "/a" present, the missing names are collected as "c", "b" and created in
// reverse, "b" before "c".
IosDescriptor IosFiles::openDirectory(const std::string& path, bool create) const {
    std::vector<std::string> missing;
    std::string current = path;
    while (!pathInfo(current)) {
        missing.push_back(lastComponent(current));
        current = parentPath(current);
    }
    if (!missing.empty() && !create) {
        throw IosFileFailure(ENOENT, "directory");
    }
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

IosDescriptor IosFiles::openRoot() const {
    auto root = openDirectory(location_, false);
    // A deleted root already failed above with ENOENT, which info and remove take as absence.
    // Another directory in its place gets ELOOP, which they pass on, so a swap is not mistaken for
    // a missing file.
    if (!rootIdentity_ || IosFileInfo::ofDescriptor(root.get()).identity() != *rootIdentity_) {
        throw IosFileFailure(ELOOP, "receive root changed");
    }
    return root;
}

IosDescriptor IosFiles::openRelativeDirectory(std::span<const std::string> pieces, bool create) const {
    if (!prepared_) {
        throw runtime::StateError("receive files are not prepared");
    }
    auto current = openRoot();
    // Each name is opened relative to the descriptor of its parent, so renaming a directory
    // already passed cannot lead the walk elsewhere. Without pieces the root itself is returned.
    for (const auto& piece : pieces) {
        current = childDirectory(current, piece, create);
    }
    return current;
}

// Parents must exist, even when the flags create the file. The mode matters only when a file is
// created.
IosDescriptor IosFiles::openFile(std::string_view path, int flags) const {
    const auto pieces = parts(path);
    const auto parent = openRelativeDirectory(parentPieces(pieces), false);
    const int fd = ::openat(parent.get(), pieces.back().c_str(), flags | kFileFlags, kFileMode);
    if (fd < 0) {
        // Arises only with O_CREAT and O_EXCL together, as createEmpty passes them.
        if (errno == EEXIST) {
            throw IosFileCollision();
        }
        fail("open");
    }
    IosDescriptor file(fd);
    // Checks the opened descriptor and not the name, so the check applies to the very file that is
    // returned.
    if (!IosFileInfo::ofDescriptor(file.get()).regular()) {
        throw IosFileFailure(EINVAL, "regular file required");
    }
    return file;
}

std::optional<IosFileInfo> IosFiles::info(std::string_view path) const {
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
        return IosFileInfo::of(status);
    } catch (const IosFileFailure& failure) {
        // A missing parent means the file is absent too, just like a missing last name. A parent
        // that is a link or a file still throws.
        if (failure.code() == ENOENT) {
            return std::nullopt;
        }
        throw;
    }
}

std::vector<std::string> IosFiles::children(std::string_view path) const {
    // The root needs its own case because parts refuses an empty path.
    auto directory = path.empty() ? openRoot() : openRelativeDirectory(parts(path), false);
    DIR* stream = ::fdopendir(directory.get());
    if (stream == nullptr) {
        fail("list");
    }
    // The stream owns the descriptor from here on.
    directory.release();
    std::vector<std::string> names;
    int listError = 0;
    while (true) {
        // readdir returns null both at the end and on error; only errno tells them apart, and it
        // is not reset on success. The code is kept in listError because closedir may overwrite
        // errno.
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            listError = errno;
            break;
        }
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
            names.push_back(runtime::sanitizeUtf8(name));
        }
    }
    if (::closedir(stream) != 0) {
        fail("list close");
    }
    if (listError != 0) {
        throw IosFileFailure(listError, "list");
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return utf16Key(a) < utf16Key(b); });
    return names;
}

std::optional<std::vector<std::uint8_t>> IosFiles::read(std::string_view path, std::int64_t offset,
                                                        std::int32_t length) const {
    // Absent or unsuitable files give no value here, where openFile would throw.
    const auto facts = info(path);
    if (!facts || !facts->regular()) {
        return std::nullopt;
    }
    auto file = openFile(path, O_RDONLY);
    // Subtracting from the size avoids the overflow that offset plus length could cause. With size
    // 100 and length 40, offset 60 is accepted and 61 is not. The length must not be negative, as
    // it becomes the size of the buffer.
    if (IosFileInfo::ofDescriptor(file.get()).size() - length < offset) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const auto n = ::pread(file.get(), bytes.data() + got, bytes.size() - got,
                               static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("read");
        }
        // The file shrank after the size check. The caller gets the whole range or nothing, not a
        // shorter piece.
        if (n == 0) {
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    file.close();
    return bytes;
}

bool IosFiles::matches(std::string_view path, std::int64_t size, std::span<const std::uint8_t> digest,
                       std::stop_token stop) const {
    const auto facts = info(path);
    if (!facts || !facts->regular() || facts->size() != size) {
        return false;
    }
    auto file = openFile(path, O_RDONLY);
    // Taken before hashing and compared afterwards, so a file whose version changed during the
    // read does not match even if the digest agrees.
    const auto opened = IosFileInfo::ofDescriptor(file.get());
    if (opened.size() != size) {
        return false;
    }
    crypto::Blake2b256Stream stream;
    std::vector<std::uint8_t> buffer(kHashBufferSize);
    std::int64_t total = 0;
    while (true) {
        // Runs before each read, so a stop request waits for at most one buffer of up to 1 MiB.
        runtime::throwIfStopped(stop);
        const auto n = ::read(file.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("hash read");
        }
        if (n == 0) {
            break;
        }
        total += n;
        // A file that keeps growing ends the loop here instead of being hashed without limit.
        if (total > size) {
            return false;
        }
        stream.update(std::span<const std::uint8_t>(buffer).first(static_cast<std::size_t>(n)));
    }
    const bool same = total == size && IosFileInfo::ofDescriptor(file.get()).version() == opened.version();
    const auto actual = stream.finish();
    file.close();
    // Comparing with both ends makes a digest of another length a mismatch, not a read past its
    // end.
    return same && std::equal(actual.begin(), actual.end(), digest.begin(), digest.end());
}

std::int64_t IosFiles::availableSpace() const {
    if (!prepared_) {
        throw runtime::StateError("receive files are not prepared");
    }
    auto root = openRoot();
    // The function only borrows the descriptor, which is closed right after. It belongs to the
    // checked root, so the figure is for the file system that holds it.
    const auto free = freeSpace_(root.get());
    root.close();
    return free;
}

// Makes each missing directory on the path, the last one included, and accepts those that exist.
// createDirectory instead needs the parent to exist and reports a collision if the last name is
// taken, even by a file.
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

// Creates the file if needed but keeps bytes outside the written range, so pieces can arrive in
// any order; a gap before the offset reads as zeros. Empty data still creates and syncs the file.
void IosFiles::write(std::string_view path, std::int64_t offset, std::span<const std::uint8_t> data) const {
    auto file = openFile(path, O_CREAT | O_RDWR);
    std::size_t written = 0;
    while (written < data.size()) {
        const auto n = ::pwrite(file.get(), data.data() + written, data.size() - written,
                                static_cast<off_t>(offset + static_cast<std::int64_t>(written)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            fail("write");
        }
        written += static_cast<std::size_t>(n);
    }
    syncAndClose(file);
}

// O_EXCL joins the check and the creation into one step, so of two callers only one succeeds and
// the other gets the collision.
void IosFiles::createEmpty(std::string_view path) const {
    auto file = openFile(path, O_CREAT | O_EXCL | O_WRONLY);
    syncAndClose(file);
}

void IosFiles::sync(std::string_view path) const {
    auto file = openFile(path, O_WRONLY);
    syncAndClose(file);
}

void IosFiles::truncate(std::string_view path, std::int64_t size) const {
    auto file = openFile(path, O_WRONLY);
    // Only shrinks: a file of 100 bytes is cut to 60, but stays as it is when 150 is asked for,
    // since ftruncate would extend it with zeros.
    if (size < IosFileInfo::ofDescriptor(file.get()).size() && ::ftruncate(file.get(), static_cast<off_t>(size)) != 0) {
        fail("truncate");
    }
    file.close();
}

void IosFiles::publish(std::string_view source, std::string_view target) const {
    const auto from = parts(source);
    const auto to = parts(target);
    auto fromParent = openRelativeDirectory(parentPieces(from), false);
    const auto facts = info(source);
    if (!facts || !facts->regular()) {
        throw runtime::ArgumentError("partial file changed");
    }
    auto toParent = openRelativeDirectory(parentPieces(to), false);
    // RENAME_NOREPLACE refuses an existing target within the rename itself, leaving no gap between
    // check and move. A failure of the sync that follows comes after the move, so the file then
    // already has its new name.
    if (::renameat2(fromParent.get(), from.back().c_str(), toParent.get(), to.back().c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST || errno == ENOTEMPTY) {
            throw IosFileCollision();
        }
        fail("publish");
    }
    // The new name lives in the target's directory; without this a power cut may lose it.
    syncAndClose(toParent);
    fromParent.close();
}

// Can be repeated: a missing file or a missing parent counts as done. A link is removed itself,
// not its target, and a directory is refused.
void IosFiles::remove(std::string_view path) const {
    const auto pieces = parts(path);
    try {
        auto parent = openRelativeDirectory(parentPieces(pieces), false);
        if (::unlinkat(parent.get(), pieces.back().c_str(), 0) != 0 && errno != ENOENT) {
            fail("unlink");
        }
        parent.close();
    } catch (const IosFileFailure& failure) {
        if (failure.code() != ENOENT) {
            throw;
        }
    }
}

std::unique_ptr<AssetReader> IosFiles::openReader(std::string_view path,
                                                  const std::optional<std::string>& version) const {
    auto file = openFile(path, O_RDONLY);
    // The callback owns copies of this object and of the path, so it stays usable after both are
    // gone. It looks the file up by name again, with the same root check as any other call.
    return IosSourceReader::open(std::move(file), version,
                                 [files = *this, relative = std::string(path)] { return files.info(relative); });
}

// Needs no prepare and is not bound to the receive root. Links in the parent directories are
// followed; only a link as the last name is refused.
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
