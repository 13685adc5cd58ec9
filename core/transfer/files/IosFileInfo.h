#pragma once

#include <cstdint>
#include <ostream>
#include <string>

struct stat;

namespace tandrel::transfer {

// The facts of one file-system entry that tell whether it is still the entry that was seen
// before: its kind, size, identity (device and inode) and version (identity, size and both
// change times). Never made for a symbolic link.
class IosFileInfo {
public:
    IosFileInfo(bool regular, bool directory, std::int64_t size, std::string identity, std::string version);

    // From one stat record. A symbolic link is IosFileFailure ELOOP "symbolic link".
    static IosFileInfo of(const struct stat& status);
    // From fstat of an open descriptor; IosFileFailure "fstat" when that fails.
    static IosFileInfo ofDescriptor(int fd);

    bool regular() const noexcept { return regular_; }
    bool directory() const noexcept { return directory_; }
    std::int64_t size() const noexcept { return size_; }
    const std::string& identity() const noexcept { return identity_; }
    const std::string& version() const noexcept { return version_; }

    std::string toString() const;

    bool operator==(const IosFileInfo&) const = default;

private:
    bool regular_;
    bool directory_;
    std::int64_t size_;
    std::string identity_;
    std::string version_;
};

std::ostream& operator<<(std::ostream& out, const IosFileInfo& info);

} // namespace tandrel::transfer
