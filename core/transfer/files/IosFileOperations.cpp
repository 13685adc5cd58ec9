// Reading, writing and publishing files under the root of IosFiles.
#include "transfer/files/IosFiles.h"

#include "crypto/Blake2b256Stream.h"
#include "runtime/CancelledError.h"
#include "runtime/Failure.h"
#include "runtime/Text.h"
#include "runtime/WorkerPool.h"
#include "transfer/files/IosFileCalls.h"
#include "transfer/files/IosFileFailure.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tandrel::transfer {

using files::fail;
using files::onePiece;
using files::parentPieces;
using files::parts;
using files::syncAndClose;

namespace {

// Also the most that matchesAt hashes between two looks at the stop token.
constexpr std::size_t kHashBufferSize = 1'048'576;
// From this many bytes on a write and its sync run beside the caller's digest of the same bytes.
constexpr std::size_t kStoreBesideFrom = 1'048'576;

// All of `data` at `offset`: 0, or the errno of the failed call.
int writeAll(int fd, std::int64_t offset, std::span<const std::uint8_t> data) {
    // pwrite may take fewer bytes than it is given, so each round goes on behind what is already
    // stored. With 10 bytes for offset 100 and 4 taken at first, the next call writes 6 bytes at
    // 104.
    std::size_t written = 0;
    while (written < data.size()) {
        const auto n = ::pwrite(fd, data.data() + written, data.size() - written,
                                static_cast<off_t>(offset + static_cast<std::int64_t>(written)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A return of 0 sets no errno, so it is reported as EIO; trying again could loop forever.
        if (n <= 0) {
            return n < 0 ? errno : EIO;
        }
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

// Plain string order of the names as UTF-16 code units, which differs from UTF-8 byte order for
// characters above U+FFFF against those from U+E000 to U+FFFF.
std::u16string utf16Key(std::string_view name) {
    std::u16string key;
    for (const char32_t c : runtime::decodeUtf8(name)) {
        if (c >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: the upper bits 0x3D give 0xD83D and the low ten bits
            // 0x200 give 0xDE00. It therefore sorts before U+E000, although its UTF-8 bytes sort
            // after it.
            key.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            key.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            key.push_back(static_cast<char16_t>(c));
        }
    }
    return key;
}

} // namespace

std::vector<std::string> IosFiles::children(std::string_view path) const {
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
        // readdir returns null both at the end and on an error, and it leaves errno alone at the
        // end. Only an errno cleared before each call tells the two apart.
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
    // Thrown only after closedir, so a failed listing leaves no stream open, and the names
    // gathered up to then are dropped, not returned as a full list.
    if (listError != 0) {
        throw IosFileFailure(listError, "list");
    }
    // Each name's key made once, not at every comparison.
    std::vector<std::pair<std::u16string, std::string>> keyed;
    keyed.reserve(names.size());
    for (auto& name : names) {
        // std::move is only a cast here. The name is moved inside emplace_back, after utf16Key has
        // read it, in whichever order the arguments are evaluated.
        keyed.emplace_back(utf16Key(name), std::move(name));
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        names[i] = std::move(keyed[i].second);
    }
    return names;
}

// Returns exactly `length` bytes or nothing: a missing entry, one that is no regular file and a
// range past the end all give nullopt, while failed calls throw. `length` must not be negative,
// because it is cast to an unsigned size for the buffer.
std::optional<std::vector<std::uint8_t>> IosFiles::read(std::string_view path, std::int64_t offset,
                                                        std::int32_t length) const {
    const auto facts = info(path);
    if (!facts || !facts->regular()) {
        return std::nullopt;
    }
    auto file = openFile(path, O_RDONLY);
    // Subtracting from the size avoids the overflow that offset + length could have. For a file of
    // 100 bytes and a length of 20 the limit is 80, so offset 80 is read and 81 gives nullopt.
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
        if (n == 0) {
            // The size was enough a moment ago, so an early end means the file shrank meanwhile.
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    file.close();
    return bytes;
}

// A missing parent folder counts as a mismatch, just like a missing file. Other failures on the
// way there, such as a link among the folders, are thrown.
bool IosFiles::matches(std::string_view path, std::int64_t size, std::span<const std::uint8_t> digest,
                       std::stop_token stop) const {
    const auto pieces = parts(path);
    IosDescriptor parent;
    try {
        parent = openRelativeDirectory(parentPieces(pieces), false);
    } catch (const IosFileFailure& failure) {
        if (failure.code() == ENOENT) {
            return false;
        }
        throw;
    }
    return matchesAt(parent, pieces.back(), size, digest, stop);
}

bool IosFiles::matchesIn(const IosDescriptor& folder, std::string_view name, std::int64_t size,
                         std::span<const std::uint8_t> digest, std::stop_token stop) const {
    return matchesAt(folder, onePiece(name), size, digest, stop);
}

// Cheap checks come first, so only a regular file of the expected size is read and hashed. A
// difference gives false; a failed call or a stop throws.
bool IosFiles::matchesAt(const IosDescriptor& folder, const std::string& name, std::int64_t size,
                         std::span<const std::uint8_t> digest, std::stop_token stop) const {
    const auto facts = infoIn(folder, name);
    if (!facts || !facts->regular() || facts->size() != size) {
        return false;
    }
    auto file = openFileAt(folder, name, O_RDONLY);
    // Taken from the descriptor because the name could have come to mean another file between the
    // stat and the open. It is also the version that the end of the read is compared with.
    const auto opened = IosFileInfo::ofDescriptor(file.get());
    if (opened.size() != size) {
        return false;
    }
    crypto::Blake2b256Stream stream;
    std::vector<std::uint8_t> buffer(kHashBufferSize);
    std::int64_t total = 0;
    while (true) {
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
        // The file has grown since it was opened. Leaving here keeps the loop from following a
        // file that is still being appended to.
        if (total > size) {
            return false;
        }
        stream.update(std::span<const std::uint8_t>(buffer).first(static_cast<std::size_t>(n)));
    }
    // A write during the loop could make the digest cover a mix of old and new bytes. It shows in
    // the size or the change times, so a changed version is a mismatch even if the digest fits.
    const bool same = total == size && IosFileInfo::ofDescriptor(file.get()).version() == opened.version();
    const auto actual = stream.finish();
    file.close();
    // With both ends given, std::equal compares the lengths too, so an expected digest of another
    // length gives false.
    return same && std::equal(actual.begin(), actual.end(), digest.begin(), digest.end());
}
void IosFiles::write(std::string_view path, std::int64_t offset, std::span<const std::uint8_t> data) const {
    write(path, offset, data, [] {});
}

// First half of a write in two steps: it stores the bytes and starts the disk on them without
// waiting. A later write with `staged` set skips the storing and only syncs. The file must exist
// already, since nothing here creates it.
void IosFiles::stage(std::string_view path, std::int64_t offset, std::span<const std::uint8_t> data) const {
    auto file = openFile(path, O_WRONLY);
    if (const int code = writeAll(file.get(), offset, data); code != 0) {
        // fail() reads errno, so the code that writeAll returned is put back first.
        errno = code;
        fail("write");
    }
    if (::sync_file_range(file.get(), static_cast<off_t>(offset), static_cast<off_t>(data.size()),
                          SYNC_FILE_RANGE_WRITE) != 0) {
        fail("sync");
    }
    file.close();
}

std::string IosFiles::write(std::string_view path, std::int64_t offset, std::span<const std::uint8_t> data,
                            const std::function<void()>& alongside, bool staged) const {
    const auto pieces = parts(path);
    const auto parent = openRelativeDirectory(parentPieces(pieces), false);
    return writeAt(parent, pieces.back(), offset, data, alongside, staged, WriteSync::SYNCED);
}

// With a `sync` other than SYNCED the bytes may still be only in memory on return; the caller has
// to sync the file afterwards, for instance with syncIn.
std::string IosFiles::writeIn(const IosDescriptor& folder, std::string_view name, std::int64_t offset,
                              std::span<const std::uint8_t> data, const std::function<void()>& alongside, bool staged,
                              WriteSync sync) const {
    return writeAt(folder, onePiece(name), offset, data, alongside, staged, sync);
}

// Stores `data`, runs `alongside` and returns the version the file has afterwards. A missing file
// is created, and bytes outside the written range stay as they were. With `staged` the bytes must
// already be in the file, since nothing is written then.
std::string IosFiles::writeAt(const IosDescriptor& folder, const std::string& name, std::int64_t offset,
                              std::span<const std::uint8_t> data, const std::function<void()>& alongside, bool staged,
                              WriteSync sync) const {
    auto file = openFileAt(folder, name, O_CREAT | O_RDWR);
    const int fd = file.get();
    // errno belongs to one thread, so a failure on the pooled thread travels back as a value. Code
    // 0 means success.
    struct Failed {
        int code = 0;
        const char* operation = "";
    };
    const auto put = [fd, data, offset, staged]() -> Failed {
        const int code = staged ? 0 : writeAll(fd, offset, data);
        return code != 0 ? Failed{code, "write"} : Failed{};
    };
    // Only a head start: the sync that follows, here or the caller's, reports what goes wrong on
    // the way.
    const auto start = [fd, data, offset, staged] {
        // sync_file_range takes a length of 0 as everything up to the end of the file, so empty
        // data is left out.
        if (!staged && !data.empty()) {
            (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(data.size()),
                                    SYNC_FILE_RANGE_WRITE);
        }
    };
    // fsync works on the whole file, so it also covers bytes that stage() wrote through an earlier
    // descriptor.
    const auto settle = [fd]() -> Failed { return ::fsync(fd) != 0 ? Failed{errno, "sync"} : Failed{}; };
    // Else the caller syncs the file.
    const bool synced = sync == WriteSync::SYNCED;
    Failed failed;
    if (data.size() < kStoreBesideFrom) {
        // Little to write and to digest: a thread would cost more than it saves. The bytes are on
        // their way to the disk before `alongside` runs, so that the disk works meanwhile; what
        // `alongside` throws leaves them unsynced.
        failed = put();
        // After a failed write `alongside` does not run at all; in the other branch it runs beside
        // the write whatever becomes of it.
        if (failed.code == 0) {
            start();
            alongside();
            if (synced) {
                failed = settle();
            }
        }
    } else {
        // The disk's part runs on a pooled thread so that `alongside` (a digest of the same bytes)
        // costs no time beside it; its job waits for the task on every way out, before the
        // descriptor can go.
        auto storing = runtime::WorkerPool::shared().submit([put, start, settle, synced] {
            const auto written = put();
            // A failed write is handed back at once, so its errno is not hidden by the result of a
            // later sync.
            if (written.code != 0) {
                return written;
            }
            if (synced) {
                return settle();
            }
            start();
            return written;
        });
        alongside();
        // Waits for the task to end; from here on no other thread uses the descriptor.
        failed = storing.get();
    }
    if (failed.code != 0) {
        errno = failed.code;
        fail(failed.operation);
    }
    // Read after the bytes are stored and through the same descriptor, so it describes this file
    // even if the name has been given to another one.
    auto version = IosFileInfo::ofDescriptor(fd).version();
    file.close();
    return version;
}

// O_EXCL makes the check and the creation one step: a taken name ends in IosFileCollision and the
// file there is not touched.
void IosFiles::createEmpty(std::string_view path) const {
    auto file = openFile(path, O_CREAT | O_EXCL | O_WRONLY);
    syncAndClose(file);
}

void IosFiles::createEmptyIn(const IosDescriptor& folder, std::string_view name) const {
    auto file = openFileAt(folder, onePiece(name), O_CREAT | O_EXCL | O_WRONLY);
    syncAndClose(file);
}

void IosFiles::sync(std::string_view path) const {
    auto file = openFile(path, O_WRONLY);
    syncAndClose(file);
}

// Finishes a write that was left unsynced: fsync through a new descriptor still reaches bytes
// written through one already closed.
void IosFiles::syncIn(const IosDescriptor& folder, std::string_view name) const {
    auto file = openFileAt(folder, onePiece(name), O_WRONLY);
    syncAndClose(file);
}

// Only ever shortens. A file of 100 bytes is cut for size 40 and left alone for 100 or 150, where
// ftruncate would pad it with zeros.
void IosFiles::truncate(std::string_view path, std::int64_t size) const {
    auto file = openFile(path, O_WRONLY);
    if (size < IosFileInfo::ofDescriptor(file.get()).size() && ::ftruncate(file.get(), static_cast<off_t>(size)) != 0) {
        fail("truncate");
    }
    file.close();
}

void IosFiles::publish(std::string_view source, std::string_view target) const {
    const auto from = parts(source);
    const auto to = parts(target);
    auto fromParent = openRelativeDirectory(parentPieces(from), false);
    auto toParent = openRelativeDirectory(parentPieces(to), false);
    publishAt(fromParent, from.back(), toParent, to.back());
    toParent.close();
    fromParent.close();
}

void IosFiles::publishIn(const IosDescriptor& fromFolder, std::string_view fromName, const IosDescriptor& toFolder,
                         std::string_view toName) const {
    publishAt(fromFolder, onePiece(fromName), toFolder, onePiece(toName));
}

// Gives a finished file its final name in a single rename, so no reader finds half a file under
// that name. Both folders must be on one file system, as rename cannot cross over.
void IosFiles::publishAt(const IosDescriptor& fromFolder, const std::string& fromName, const IosDescriptor& toFolder,
                         const std::string& toName) const {
    // A missing source or one that is no regular file is an ArgumentError; a link in its place
    // already throws ELOOP from infoIn.
    const auto facts = infoIn(fromFolder, fromName);
    if (!facts || !facts->regular()) {
        throw runtime::ArgumentError("partial file changed");
    }
    // RENAME_NOREPLACE lets the kernel test and move in one step. A plain rename would silently
    // replace a target, and a test beforehand could be outrun.
    if (::renameat2(fromFolder.get(), fromName.c_str(), toFolder.get(), toName.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST || errno == ENOTEMPTY) {
            throw IosFileCollision();
        }
        fail("publish");
    }
    // The new name lives in the target's directory; without this a power cut may lose it.
    if (::fsync(toFolder.get()) != 0) {
        // The rename has already happened here, so after this error the file stands under its new
        // name.
        fail("sync");
    }
}
} // namespace tandrel::transfer
