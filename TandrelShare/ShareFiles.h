#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <string>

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
// symbolic link is never followed through a "/").
std::string localPath(const QUrl& url);
std::string localPath(const QString& path);

// The last path component of a local path, as text.
QString lastComponent(const std::string& path);

// Creates `path` and every missing parent with mode 0700; an existing directory is accepted.
void makeDirectories(const std::string& path);

// Writes all of `bytes` to a new file (never replacing one) with mode 0600, synced to disk.
void writeNewFile(int directoryFd, const char* name, const QByteArray& bytes, bool replace);

// Copies a regular file or a whole directory tree to `destination`, which must not exist yet.
// Nothing is followed through a symbolic link: one anywhere in the tree fails the copy with
// `unsupportedSource`. Directories are created 0700, files get 0600 once their content is written.
// `checkCancellation` runs before every entry and before every read and write of a chunk.
void copyTree(const std::string& source, const std::string& destination,
              const std::function<void()>& checkCancellation);

void fsyncDirectory(const std::string& path) noexcept;

} // namespace tandrel::share::files
