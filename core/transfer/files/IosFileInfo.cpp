/*
 * Turns a stat record into the few facts the file layer compares to tell whether an entry is still
 * the one seen before. A descriptor goes through fstat first, and its record then takes the same
 * way as one from lstat or fstatat. Identity is the leading part of version, so equal versions
 * mean equal identities, while a write to the same file changes the version alone.
 */
#include "transfer/files/IosFileInfo.h"

#include "transfer/files/IosFileFailure.h"

#include <cerrno>
#include <charconv>
#include <sys/stat.h>

namespace tandrel::transfer {

IosFileInfo::IosFileInfo(bool regular, bool directory, std::int64_t size, std::string identity, std::string version)
    : regular_(regular), directory_(directory), size_(size), identity_(std::move(identity)),
      version_(std::move(version)) {}

IosFileInfo IosFileInfo::of(const struct stat& status) {
    // Refused before any fact is built, so callers that stat without following links get an error
    // for a link and not its facts.
    if (S_ISLNK(status.st_mode)) {
        throw IosFileFailure(ELOOP, "symbolic link");
    }
    // Linux device numbers are 64 bits wide, so the device is written unsigned in full. Written
    // in place into one text: a pick reads these facts several times for each of its files.
    std::string version;
    version.reserve(7 * 21); // seven numbers of at most 20 characters and their separators
    const auto field = [&version](auto value) {
        char digits[24];
        const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        if (!version.empty()) {
            version += ':';
        }
        version.append(digits, static_cast<std::size_t>(end - digits));
    };
    field(static_cast<std::uint64_t>(status.st_dev));
    field(static_cast<std::uint64_t>(status.st_ino));
    // Copied after two fields, so it stays the same while the file is written. Device 2049 and
    // inode 77 give identity 2049:77, and the five fields below extend only the version, as in
    // 2049:77:500 and so on for a size of 500.
    std::string identity = version;
    field(static_cast<std::int64_t>(status.st_size));
    field(static_cast<std::int64_t>(status.st_mtim.tv_sec));
    field(static_cast<std::int64_t>(status.st_mtim.tv_nsec));
    field(static_cast<std::int64_t>(status.st_ctim.tv_sec));
    field(static_cast<std::int64_t>(status.st_ctim.tv_nsec));
    return IosFileInfo(S_ISREG(status.st_mode), S_ISDIR(status.st_mode), static_cast<std::int64_t>(status.st_size),
                       std::move(identity), std::move(version));
}

IosFileInfo IosFileInfo::ofDescriptor(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        throw IosFileFailure(errno, "fstat");
    }
    return of(status);
}

std::string IosFileInfo::toString() const {
    return "IosFileInfo(regular=" + std::string(regular_ ? "true" : "false") +
           ", directory=" + std::string(directory_ ? "true" : "false") + ", size=" + std::to_string(size_) +
           ", identity=" + identity_ + ", version=" + version_ + ")";
}

std::ostream& operator<<(std::ostream& out, const IosFileInfo& info) {
    return out << info.toString();
}

} // namespace tandrel::transfer
