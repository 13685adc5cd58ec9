/*
 * Copies shared files and folders into private files and directories, and holds the path, listing
 * and locking helpers that this needs. A copy starts in copyTree and goes on in copyEntry, which
 * looks at the type of each name, gives regular files to copyFile and calls itself for the
 * children of a directory. Below the top level all work is relative to open directory descriptors,
 * so a folder renamed during the copy does not redirect it. Descriptors close themselves when an
 * error is thrown, but what was already written stays on disk for the caller to remove.
 */
#include "TandrelShare/ShareFiles.h"

#include "TandrelShare/ShareDraftError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tandrel::share::files {

namespace {

// One buffer per copied file: a file is never held in memory as a whole.
constexpr std::size_t kChunkBytes = 1'048'576;

struct ChildName {
    std::string bytes;
    std::u32string key; // code points after canonical composition
};

// Comparing code points differs from comparing QString's UTF-16 units: U+10000 is stored as a
// surrogate pair starting with 0xD800 and would sort before U+FF5E, while here it sorts after it.
// Composition makes "e" plus a combining acute and the single "é" give the same key.
std::u32string orderKey(const std::string& bytes) {
    const QList<uint> scalars = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))
                                    .normalized(QString::NormalizationForm_C)
                                    .toUcs4();
    return std::u32string(scalars.begin(), scalars.end());
}

// Reads the whole listing before any child is copied and sorts it, so the copy order does not
// depend on the order in which the file system returns names.
std::vector<ChildName> listChildren(int directoryFd) {
    std::vector<ChildName> children;
    for (std::string& name : listNames(directoryFd)) {
        // The key must be taken before the name is moved from in the next statement.
        std::u32string key = orderKey(name);
        children.push_back({std::move(name), std::move(key)});
    }
    // Ties in the composed form (or names that are not UTF-8) fall back to their bytes.
    std::sort(children.begin(), children.end(), [](const ChildName& a, const ChildName& b) {
        return a.key != b.key ? a.key < b.key : a.bytes < b.bytes;
    });
    return children;
}

// Loops because write may take less than it was given: of 1,048,576 bytes a first call may store
// 600,000, and the next then starts at that offset with 448,576 left. A size of 0 writes nothing.
void writeAll(int fd, const char* data, std::size_t size, const std::function<void()>& checkCancellation) {
    std::size_t written = 0;
    while (written < size) {
        // writeNewFile passes no callback, and calling an empty std::function would throw.
        if (checkCancellation) {
            checkCancellation();
        }
        const ssize_t result = ::write(fd, data + written, size - written);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result < 0) {
            throwErrno(errno, "shared item cannot be written");
        }
        // Without this a write that makes no progress would repeat forever.
        if (result == 0) {
            throw ShareDraftError(ShareDraftError::Kind::UNAVAILABLE_STREAM);
        }
        written += static_cast<std::size_t>(result);
    }
}

// Runs once the content is complete. The mode given to open is narrowed by the umask and is
// ignored for a file that already existed, so it is set again here on the descriptor.
void finishFile(int fd) {
    if (::fsync(fd) != 0) {
        throwErrno(errno, "shared item cannot be written");
    }
    if (::fchmod(fd, 0600) != 0) {
        throwErrno(errno, "shared item mode cannot be set");
    }
}

void copyFile(int sourceDirFd, const char* sourceName, int destinationDirFd, const char* destinationName,
              const std::function<void()>& checkCancellation) {
    // O_NONBLOCK keeps a pipe swapped in after the type check from blocking the open.
    FileDescriptor source(::openat(sourceDirFd, sourceName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    // O_NOFOLLOW makes the open fail when the name has become a symbolic link since copyEntry
    // looked at it.
    if (source.get() < 0) {
        throwErrno(errno, "shared item cannot be read");
    }
    // The type is checked again on the open descriptor, because the name may now lead to something
    // other than what copyEntry saw. From here on the descriptor stays with this one file.
    struct stat status {};
    if (::fstat(source.get(), &status) != 0) {
        throwErrno(errno, "shared item cannot be read");
    }
    if (!S_ISREG(status.st_mode)) {
        throw ShareDraftError(ShareDraftError::Kind::UNSUPPORTED_SOURCE);
    }
    // O_EXCL lets the copy only create: a destination that exists fails with EEXIST and keeps its
    // content.
    FileDescriptor destination(
        ::openat(destinationDirFd, destinationName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (destination.get() < 0) {
        throwErrno(errno, "shared item cannot be written");
    }
    std::vector<char> buffer(kChunkBytes);
    while (true) {
        // Called without a test for an empty function, so copyTree needs a real callback. It stops
        // the copy by throwing; both descriptors then close on the way out.
        checkCancellation();
        const ssize_t read = ::read(source.get(), buffer.data(), buffer.size());
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read < 0) {
            throwErrno(errno, "shared item cannot be read");
        }
        if (read == 0) {
            break;
        }
        writeAll(destination.get(), buffer.data(), static_cast<std::size_t>(read), checkCancellation);
    }
    finishFile(destination.get());
}

// Copies one name, whatever its depth. Each directory level keeps two descriptors open until its
// children are done, so a tree ten levels deep holds about twenty at once.
Copied copyEntry(int sourceDirFd, const char* sourceName, int destinationDirFd, const char* destinationName,
                 const std::function<void()>& checkCancellation) {
    checkCancellation();
    struct stat status {};
    // AT_SYMLINK_NOFOLLOW reports a link as a link, so it is neither a regular file nor a
    // directory and ends as UNSUPPORTED_SOURCE, as pipes, sockets and devices do.
    if (::fstatat(sourceDirFd, sourceName, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        throwErrno(errno, "shared item cannot be read");
    }
    if (S_ISREG(status.st_mode)) {
        copyFile(sourceDirFd, sourceName, destinationDirFd, destinationName, checkCancellation);
        return Copied::FILE;
    }
    if (!S_ISDIR(status.st_mode)) {
        throw ShareDraftError(ShareDraftError::Kind::UNSUPPORTED_SOURCE);
    }
    // Fails with EEXIST when the destination is already there, so two sources are not merged into
    // one folder.
    if (::mkdirat(destinationDirFd, destinationName, 0700) != 0) {
        throwErrno(errno, "shared folder cannot be created");
    }
    const FileDescriptor source(::openat(sourceDirFd, sourceName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (source.get() < 0) {
        throwErrno(errno, "shared folder cannot be listed");
    }
    const FileDescriptor destination(
        ::openat(destinationDirFd, destinationName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (destination.get() < 0) {
        throwErrno(errno, "shared folder cannot be created");
    }
    // The raw bytes of the name serve on both sides; the composed form is used for sorting only.
    // The first child that fails ends the whole copy.
    for (const ChildName& child : listChildren(source.get())) {
        copyEntry(source.get(), child.bytes.c_str(), destination.get(), child.bytes.c_str(), checkCancellation);
    }
    return Copied::DIRECTORY;
}

} // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // On self-assignment the close below would leave the object holding the number of a descriptor
    // that is already closed.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Hands the duty to close over to the caller. The -1 left behind keeps the destructor from closing
// it too, which both move operations rely on.
int FileDescriptor::release() noexcept {
    return std::exchange(fd_, -1);
}

void throwErrno(int error, const char* message) {
    throw std::system_error(error, std::generic_category(), message);
}

namespace {

// "/a/b//" becomes "/a/b", while "/" stays as it is because one character is always kept.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

} // namespace

std::string localPath(const QUrl& url) {
    // The encoded form keeps every byte; the decoded text would replace those that are not UTF-8.
    return withoutTrailingSlashes(
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
}

std::string localPath(const QString& text) {
    return withoutTrailingSlashes(QFile::encodeName(text).toStdString());
}

// Each byte outside the unreserved set except "/" becomes an escape: a space gives "%20", a "%"
// gives "%25", the byte 0xFF gives "%FF". TolerantMode reads these as escapes; DecodedMode would
// encode their percent signs once more.
QUrl fileUrl(const QByteArray& path) {
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    url.setPath(QString::fromLatin1(path.toPercentEncoding("/")), QUrl::TolerantMode);
    return url;
}

// "/a/b.txt" gives "b.txt"; "/" and a path without a slash come back whole. Expects a path from
// localPath, since a trailing slash would give an empty name.
QString lastComponent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string last = (slash == std::string::npos || path.size() == 1) ? path : path.substr(slash + 1);
    return QFile::decodeName(QByteArray::fromStdString(last));
}

void makeDirectories(const std::string& path) {
    std::size_t end = 0;
    while (end != std::string::npos) {
        // Searching from end + 1 skips the leading slash: "/a/b" first gives the prefix "/a", then
        // no further slash is found and substr takes the whole path as the last prefix.
        end = path.find('/', end + 1);
        const std::string prefix = path.substr(0, end);
        if (prefix.empty()) {
            continue;
        }
        // EEXIST is also reported when the name is a file or a link, so success does not prove
        // that the last component is a directory; ShareDraftStore checks that with lstat.
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            throwErrno(errno, "share directory cannot be created");
        }
    }
}

void writeNewFile(int directoryFd, const char* name, const QByteArray& bytes, bool replace) {
    // With `replace` an existing file is emptied and rewritten in place; without it an existing
    // name fails with EEXIST.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
    const FileDescriptor file(::openat(directoryFd, name, flags, 0600));
    if (file.get() < 0) {
        throwErrno(errno, "shared item cannot be written");
    }
    writeAll(file.get(), bytes.constData(), static_cast<std::size_t>(bytes.size()), nullptr);
    finishFile(file.get());
}

Copied copyTree(const std::string& source, const std::string& destination,
                const std::function<void()>& checkCancellation) {
    return copyEntry(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), checkCancellation);
}

// Makes the names in the directory durable, which syncing the files themselves does not ensure.
// This is best effort: failures are dropped.
void fsyncDirectory(const std::string& path) noexcept {
    const FileDescriptor directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) {
        ::fsync(directory.get());
    }
}

std::vector<std::string> listNames(int directoryFd) {
    // closedir closes the descriptor given to fdopendir, so it gets a duplicate and the caller's
    // stays open.
    const int listingFd = ::dup(directoryFd);
    if (listingFd < 0) {
        throwErrno(errno, "shared folder cannot be listed");
    }
    DIR* directory = ::fdopendir(listingFd);
    if (directory == nullptr) {
        const int error = errno;
        ::close(listingFd);
        throwErrno(error, "shared folder cannot be listed");
    }
    // The duplicate shares the position of `directoryFd`, which may have been read before.
    ::rewinddir(directory);
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name(entry->d_name);
        if (name != "." && name != "..") {
            names.push_back(name);
        }
        errno = 0;
    }
    // Saved first because closedir may change errno.
    const int error = errno;
    ::closedir(directory);
    if (error != 0) {
        throwErrno(error, "shared folder cannot be listed");
    }
    return names;
}

FileDescriptor lockDirectory(const std::string& path, bool wait) {
    FileDescriptor directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (directory.get() < 0) {
        throwErrno(errno, "share directory cannot be locked");
    }
    // A signal can interrupt the wait, which is then taken up again. Any other failure, a lock
    // held elsewhere included, is thrown, and `directory` closes itself.
    while (::flock(directory.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        if (errno != EINTR) {
            throwErrno(errno, "share directory cannot be locked");
        }
    }
    return directory;
}

} // namespace tandrel::share::files
