#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <string>
#include <vector>

// Small POSIX helpers of the share extension. File-system failures leave as std::system_error
// carrying the errno and a fixed message, never a path.
namespace tandrel::share::files {

class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const noexcept { return fd_; }
    int release() noexcept;

private:
    int fd_ = -1;
};

[[noreturn]] void throwErrno(int error, const char* message);

// The local path of a file URL as file-system bytes, without trailing slashes (so that a final
// symbolic link is never followed through a "/"). Bytes that are not UTF-8 survive the round trip
// through `fileUrl`.
std::string localPath(const QUrl& url);
std::string localPath(const QString& path);

// The file URL of a local path given as file-system bytes, whatever they are.
QUrl fileUrl(const QByteArray& path);

// The last path component of a local path, as text.
QString lastComponent(const std::string& path);

// Creates `path` and every missing parent with mode 0700; an existing directory is accepted.
void makeDirectories(const std::string& path);

// Writes all of `bytes` to a new file (never replacing one) with mode 0600, synced to disk.
void writeNewFile(int directoryFd, const char* name, const QByteArray& bytes, bool replace);

enum class Copied { FILE, DIRECTORY };

// Copies a regular file or a whole directory tree to `destination`, which must not exist yet, and
// tells which of the two it copied. Nothing is followed through a symbolic link: one anywhere in
// the tree fails the copy with `unsupportedSource`. Directories are created 0700, files get 0600
// once their content is written. `checkCancellation` runs before every entry and before every read
// and write of a chunk.
Copied copyTree(const std::string& source, const std::string& destination,
                const std::function<void()>& checkCancellation);

void fsyncDirectory(const std::string& path) noexcept;

// The names in an open directory, "." and ".." left out, as file-system bytes.
std::vector<std::string> listNames(int directoryFd);

// Opens a directory itself (never through a symbolic link) and takes an exclusive flock on it:
// waiting for it, or failing with EWOULDBLOCK when `wait` is false. The lock lasts as long as the
// returned descriptor; the kernel drops it when the process ends, however it ends.
FileDescriptor lockDirectory(const std::string& path, bool wait);

} // namespace tandrel::share::files
