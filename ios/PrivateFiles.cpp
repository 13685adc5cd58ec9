/*
 * Wraps POSIX calls and std::filesystem in small functions that share no state and turn failure
 * into a value: none, false or an error number. Reading and copying open the path first and then
 * check the type of the open descriptor, so what was checked is what gets read. The two functions
 * that create files remove what they made when a later step fails.
 */
#include "ios/PrivateFiles.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tandrel::ios::files {

namespace {

// Closes a descriptor on every exit.
class Descriptor {
public:
    // Takes ownership of the number; a failed open's negative one is left unclosed. Copies are
    // ruled out because two owners would close it twice.
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

FileType typeOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return FileType::REGULAR;
    }
    if (S_ISDIR(mode)) {
        return FileType::DIRECTORY;
    }
    if (S_ISLNK(mode)) {
        return FileType::SYMBOLIC_LINK;
    }
    return FileType::OTHER;
}

// One write may take only part of the content: of 10 bytes with 4 taken, the next round writes the
// remaining 6. Empty content succeeds without a write.
bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

std::optional<Attributes> attributesOf(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return Attributes{typeOf(status.st_mode), static_cast<std::int64_t>(status.st_size)};
}

bool present(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

std::optional<std::vector<std::uint8_t>> readBounded(const std::string& path, std::size_t maxBytes) {
    // Non-blocking, so a pipe put in the file's place cannot stall the caller.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    // With maxBytes 10 the buffer holds 11 bytes, and a 20-byte file gives 11 before the loop
    // ends.
    std::vector<std::uint8_t> buffer(std::min<std::size_t>(maxBytes + 1, 64 * 1024));
    while (bytes.size() <= maxBytes) {
        const std::size_t wanted = std::min(buffer.size(), maxBytes + 1 - bytes.size());
        const ssize_t count = ::read(fd.get(), buffer.data(), wanted);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + count);
    }
    return bytes;
}

bool writeAtomically(const std::string& path, std::string_view content) {
    const std::size_t slash = path.rfind('/');
    // The temporary file lies in the target's directory because rename cannot cross file systems:
    // "a/b.json" gives "a/.tandrel-XXXXXX", a bare name one in the current directory. mkostemp
    // fills in the X's in place.
    std::string aside = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".tandrel-XXXXXX";
    Descriptor fd(::mkostemp(aside.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        return false;
    }
    // The sync comes before the rename, so the path is not switched to content whose write-out has
    // failed.
    if (!writeAll(fd.get(), content) || ::fsync(fd.get()) != 0 || ::rename(aside.c_str(), path.c_str()) != 0) {
        ::unlink(aside.c_str());
        return false;
    }
    return true;
}

int copyRegularFile(const std::string& source, const std::string& target) {
    Descriptor in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) {
        return errno;
    }
    struct stat status {};
    if (::fstat(in.get(), &status) != 0) {
        return errno;
    }
    if (!S_ISREG(status.st_mode)) {
        return EINVAL;
    }
    // O_EXCL fails on an existing target before anything is changed, so the unlink below can only
    // concern a file made here.
    Descriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        return errno;
    }
    std::vector<char> buffer(1 << 20);
    int error = 0;
    while (true) {
        const ssize_t count = ::read(in.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            // Kept at once, since later calls may overwrite errno.
            error = errno;
            break;
        }
        if (count == 0) {
            break;
        }
        if (!writeAll(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(count)))) {
            error = errno != 0 ? errno : EIO;
            break;
        }
    }
    if (error == 0 && ::fsync(out.get()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(target.c_str());
    }
    return error;
}

bool removeTree(const std::string& path) {
    std::error_code error;
    // A missing path counts as removed, because remove_all reports no error for it.
    std::filesystem::remove_all(path, error);
    return !error;
}

std::optional<std::vector<std::string>> listNames(const std::string& path) {
    std::error_code error;
    std::filesystem::directory_iterator it(path, error);
    if (error) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const std::filesystem::directory_iterator end; it != end;) {
        names.push_back(it->path().filename().string());
        // The error code keeps a failed step from throwing; a listing cut short is dropped whole,
        // not returned in part.
        if (it.increment(error); error) {
            return std::nullopt;
        }
    }
    return names;
}

} // namespace tandrel::ios::files
