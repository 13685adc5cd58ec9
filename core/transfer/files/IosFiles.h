#pragma once

#include "transfer/files/IosDescriptor.h"
#include "transfer/files/IosFileInfo.h"
#include "transfer/model/AssetReader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace tandrel::transfer {

// Files under one directory, the root, addressed by paths relative to it. Every directory on the
// way to an entry is opened relative to the descriptor above it with O_NOFOLLOW, never by a path
// string, and the root is opened again before each operation and compared by device and inode
// with the root that `prepare` found. So a relative path names nothing outside the root, nothing
// behind a symbolic link, and nothing in a directory that took the root's place.
//
// No descriptor is kept between calls and no lock is taken: `prepare` must not run beside another
// operation of the same instance. Copies are independent instances with the same state.
class IosFiles final {
public:
    // Free bytes of the file system that holds the open root directory.
    using FreeSpace = std::function<std::int64_t(int rootDescriptor)>;
    // Whether a write returns with its bytes synced, or with them only on their way to the disk,
    // for a caller that syncs the file later (syncIn) beside other work of its own.
    enum class WriteSync { SYNCED, STARTED };

    // Normalises the absolute path and resolves its existing ancestors. Creates nothing. ArgumentError
    // "absolute file path required" or "file path escapes root"; IosFileFailure "stat",
    // "symbolic link" (the destination itself is a link) or "realpath".
    explicit IosFiles(std::string_view location, FreeSpace freeSpace = {});

    // The canonical destination; the directory there is the root.
    const std::string& location() const noexcept { return location_; }

    // Checks the destination, opens (and with `create` makes) the root and records its identity.
    std::string prepare(bool create = true);
    bool destinationExists() const;

    // The facts of an entry, none when it or a directory above it is missing.
    std::optional<IosFileInfo> info(std::string_view path) const;
    // Sorted names in a directory (by UTF-16 code units); the empty path is the root.
    std::vector<std::string> children(std::string_view path) const;
    // Exactly `length` bytes from `offset`, or none when the entry is missing, no regular file or too short.
    std::optional<std::vector<std::uint8_t>> read(std::string_view path, std::int64_t offset,
                                                  std::int32_t length) const;
    // Whether the entry is a regular file of exactly `size` bytes with this BLAKE2b-256 digest and
    // stayed the same file while it was hashed.
    bool matches(std::string_view path, std::int64_t size, std::span<const std::uint8_t> digest,
                 std::stop_token stop = {}) const;
    std::int64_t availableSpace() const;
    void ensureDirectory(std::string_view path) const;
    // IosFileCollision when anything has the name.
    void createDirectory(std::string_view path) const;

    // A directory held open by the caller, so that what lies in it is reached from it in one step
    // instead of by a walk from the root: for work over many entries of one tree. `name` is one
    // piece of a relative path. The caller holds it only while it works, as the root is checked
    // again only when a walk starts from it.
    IosDescriptor openFolder(std::string_view path, bool create) const;
    IosDescriptor openChild(const IosDescriptor& folder, std::string_view name, bool create) const;
    std::optional<IosFileInfo> infoIn(const IosDescriptor& folder, std::string_view name) const;
    // Whether anything has the name in `folder`, a symbolic link included (never followed).
    bool existsIn(const IosDescriptor& folder, std::string_view name) const;
    // IosFileCollision when anything has the name.
    void createDirectoryIn(const IosDescriptor& folder, std::string_view name) const;

    // For a caller that keeps folders open across operations: the root, checked as a walk checks
    // it, with its identity; then whether the root, or a folder opened as `name` in `parent`, still
    // is the folder of that identity at its place, so that what took its place (a link too) is
    // never used through the kept descriptor.
    IosDescriptor openRootFolder() const;
    bool rootIs(const std::string& identity) const;
    bool folderIs(const IosDescriptor& parent, std::string_view name, const std::string& identity) const;
    // The operations below on a name in an open folder, as those by path do on the path's last piece.
    std::int64_t availableSpaceIn(const IosDescriptor& root) const;
    std::string writeIn(const IosDescriptor& folder, std::string_view name, std::int64_t offset,
                        std::span<const std::uint8_t> data, const std::function<void()>& alongside, bool staged = false,
                        WriteSync sync = WriteSync::SYNCED) const;
    bool matchesIn(const IosDescriptor& folder, std::string_view name, std::int64_t size,
                   std::span<const std::uint8_t> digest, std::stop_token stop = {}) const;
    void createEmptyIn(const IosDescriptor& folder, std::string_view name) const;
    void syncIn(const IosDescriptor& folder, std::string_view name) const;
    // Syncs `toFolder` after the rename, and leaves it open.
    void publishIn(const IosDescriptor& fromFolder, std::string_view fromName, const IosDescriptor& toFolder,
                   std::string_view toName) const;
    void removeIn(const IosDescriptor& folder, std::string_view name) const;

    // All of `data` at `offset`, creating a missing file (mode 0600), then fsync.
    void write(std::string_view path, std::int64_t offset, std::span<const std::uint8_t> data) const;
    // The same, with `alongside` run on this thread while another writes and syncs; returns the
    // file's version once both have ended, so a later reader can tell whether it changed since.
    // With `staged`, the bytes were put in place by `stage` and are only synced.
    std::string write(std::string_view path, std::int64_t offset, std::span<const std::uint8_t> data,
                      const std::function<void()>& alongside, bool staged = false) const;
    // Puts `data` at `offset` of an existing file and starts its way to the disk without waiting
    // for it, so that a later sync finds less to do.
    void stage(std::string_view path, std::int64_t offset, std::span<const std::uint8_t> data) const;
    void createEmpty(std::string_view path) const;
    void sync(std::string_view path) const;
    // Only ever shortens.
    void truncate(std::string_view path, std::int64_t size) const;
    // Renames without replacing anything (IosFileCollision when the target is taken), then syncs
    // the target's directory so that the rename survives a power cut.
    void publish(std::string_view source, std::string_view target) const;
    // Unlinks a file; a missing one is no error, a directory is refused.
    void remove(std::string_view path) const;
    // A reader that delivers the file's bytes only while it keeps the given version.
    std::unique_ptr<AssetReader> openReader(std::string_view path, const std::optional<std::string>& version) const;
    // What opening that reader proves, for `name` in an open folder and without a walk from the
    // root: a regular file that opens for reading in that version and is still what the name holds.
    void checkReadableIn(const IosDescriptor& folder, std::string_view name,
                         const std::optional<std::string>& version) const;

    // The facts of the entry at an absolute path (a final symbolic link fails), none when missing.
    static std::optional<IosFileInfo> pathInfo(std::string_view path);
    // A reader of a picked file by its absolute path, only while it keeps the given version.
    static std::unique_ptr<AssetReader> openSelectedFile(std::string_view path,
                                                         const std::optional<std::string>& version);
    // "/" and the path's components with "." and empty ones dropped and ".." applied; links are not resolved.
    static std::string absolute(std::string_view path);

    // How many directories this thread has opened through any instance: for tests that count the
    // steps of a walk.
    static std::uint64_t directoryOpens() noexcept;

private:
    IosDescriptor openDirectory(const std::string& path, bool create) const;
    IosDescriptor openRoot() const;
    IosDescriptor openRelativeDirectory(std::span<const std::string> pieces, bool create) const;
    // What has the name, never followed; none when it or a directory above it is missing.
    std::optional<struct stat> statusOf(std::string_view path) const;
    IosDescriptor openFile(std::string_view path, int flags) const;
    IosDescriptor openFileAt(const IosDescriptor& folder, const std::string& name, int flags) const;
    std::string writeAt(const IosDescriptor& folder, const std::string& name, std::int64_t offset,
                        std::span<const std::uint8_t> data, const std::function<void()>& alongside, bool staged,
                        WriteSync sync) const;
    bool matchesAt(const IosDescriptor& folder, const std::string& name, std::int64_t size,
                   std::span<const std::uint8_t> digest, std::stop_token stop) const;
    void publishAt(const IosDescriptor& fromFolder, const std::string& fromName, const IosDescriptor& toFolder,
                   const std::string& toName) const;

    std::string requested_;
    std::string location_;
    std::optional<std::string> rootIdentity_;
    bool prepared_ = false;
    FreeSpace freeSpace_;
};

} // namespace tandrel::transfer
