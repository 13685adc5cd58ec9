#include "transfer/model/TransferEntry.h"

#include "runtime/Failure.h"
#include "runtime/Text.h"
#include "transfer/model/UnicodeText.h"

#include <algorithm>

namespace tandrel::transfer {

namespace {

// Not empty, no backslash, no control character below U+0020 (U+0000 included: it would cut a
// path short in every system call), and no empty, "." or ".." segment.
bool isValidRelativePath(std::string_view path) {
    if (path.empty()) {
        return false;
    }
    const bool badCharacter =
        std::any_of(path.begin(), path.end(), [](char c) { return c == '\\' || static_cast<unsigned char>(c) < 0x20; });
    if (badCharacter) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('/', start);
        const std::string_view segment = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        if (segment.empty() || segment == "." || segment == "..") {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
        start = end + 1;
    }
}

// A letter and a colon at the start name a drive on some systems ("C:x").
bool isDriveRelative(std::string_view path) {
    const std::u32string head = runtime::decodeUtf8(path.substr(0, 5));
    return head.size() >= 2 && unicode::isLetter(head[0]) && head[1] == U':';
}

} // namespace

TransferEntry::TransferEntry(std::string id, std::string relativePath, TransferContentKind kind,
                             std::optional<std::int64_t> size, std::optional<std::string> mediaType)
    : id_(std::move(id)), relativePath_(std::move(relativePath)), kind_(kind), size_(size),
      mediaType_(std::move(mediaType)) {
    if (runtime::isBlank(id_)) {
        throw runtime::ArgumentError("entry id is empty");
    }
    if (!isValidRelativePath(relativePath_)) {
        throw runtime::ArgumentError("invalid relative path");
    }
    if (isDriveRelative(relativePath_)) {
        throw runtime::ArgumentError("drive-relative path is not allowed");
    }
    if (size_ && *size_ < 0) {
        throw runtime::ArgumentError("negative entry size");
    }
    if (kind_ == TransferContentKind::FOLDER && size_ != 0) {
        throw runtime::ArgumentError("folder size must be zero");
    }
    if (mediaType_ && runtime::isBlank(*mediaType_)) {
        throw runtime::ArgumentError("media type is empty");
    }
}

} // namespace tandrel::transfer
