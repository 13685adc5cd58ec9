/*
 * Serves a picked file's bytes from an open descriptor and vouches for them only at the end. The
 * factory checks the descriptor, then the path, before a reader exists; reads then advance the
 * descriptor's own position. A change midway goes unnoticed until end of file, so bytes already
 * delivered count as provisional until a read returns -1.
 */
#include "transfer/files/IosSourceReader.h"

#include "runtime/CancelledError.h"
#include "runtime/Failure.h"
#include "transfer/files/IosFileFailure.h"
#include "transfer/model/ContentAccessException.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tandrel::transfer {

namespace {

ContentAccessException changedAfterSelection() {
    return ContentAccessException(ContentAccessFailure::SOURCE_CHANGED, "source changed after selection");
}

} // namespace

std::unique_ptr<AssetReader> IosSourceReader::open(IosDescriptor file, std::optional<std::string> version,
                                                   CurrentInfo current) {
    const auto facts = IosFileInfo::ofDescriptor(file.get());
    if (!facts.regular()) {
        throw ContentAccessException(ContentAccessFailure::UNAVAILABLE, "regular file required");
    }
    if (!version || facts.version() != *version) {
        throw changedAfterSelection();
    }
    // The descriptor still shows the old file after another was renamed over its path, so the path
    // is asked too.
    const auto now = current();
    if (!now || now->version() != *version) {
        throw changedAfterSelection();
    }
    return std::unique_ptr<AssetReader>(new IosSourceReader(std::move(file), std::move(*version), std::move(current)));
}

IosSourceReader::IosSourceReader(IosDescriptor file, std::string version, CurrentInfo current)
    : file_(std::move(file)), version_(std::move(version)), current_(std::move(current)) {}

std::int32_t IosSourceReader::read(std::span<std::uint8_t> buffer, std::int32_t offset, std::int32_t length,
                                   std::stop_token stop) {
    if (closed_) {
        throw runtime::StateError("reader is closed");
    }
    // Subtracting in 64 bits avoids overflow: with 10 bytes and length 4, offset 6 passes and 7
    // fails; length 12 gives -2 and fails at offset 0.
    if (offset < 0 || length < 0 || static_cast<std::int64_t>(buffer.size()) - length < offset) {
        throw runtime::ArgumentError("invalid read range");
    }
    // Answered before the system call, whose 0 would be taken for end of file.
    if (length == 0) {
        return 0;
    }
    // An interrupted call comes back through the stop check. A successful one may return fewer
    // bytes than asked, at most kMaxRead.
    while (true) {
        runtime::throwIfStopped(stop);
        const auto n =
            ::read(file_.get(), buffer.data() + offset, static_cast<std::size_t>(std::min(length, kMaxRead)));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw IosFileFailure(errno, "source read");
        }
        if (n > 0) {
            return static_cast<std::int32_t>(n);
        }
        if (!unchanged()) {
            throw ContentAccessException(ContentAccessFailure::SOURCE_CHANGED, "source changed during read");
        }
        return -1;
    }
}

bool IosSourceReader::unchanged() const {
    if (IosFileInfo::ofDescriptor(file_.get()).version() != version_) {
        return false;
    }
    const auto now = current_();
    return now && now->version() == version_;
}

void IosSourceReader::close() {
    if (!closed_) {
        // Set first, so a repeated close never reaches the descriptor again.
        closed_ = true;
        file_.close();
    }
}

} // namespace tandrel::transfer
