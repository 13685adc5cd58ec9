/*
 * Decides whether an entry counts as a photo or a video for the gallery. Entries declared as
 * either are taken at their word; a plain file is judged by its media type, with its name as the
 * fallback.
 */
#include "ui/general/GalleryMediaKind.h"

#include "transfer/model/ContentManifestBuilder.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace tandrel::ui {
namespace {

using transfer::TransferContentKind;

constexpr std::string_view kOctetStream = "application/octet-stream";

// Changes A to Z only and leaves other bytes alone, independent of the locale.
char asciiLower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept {
    // Given both ends, std::equal also compares lengths, so a mere prefix does not match.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

std::optional<TransferContentKind> kindOfMediaType(std::string_view mediaType) {
    // Takes the part before the slash, "image" from "image/jpeg". Without a slash, find returns
    // npos and the whole text is compared.
    const std::string_view top = mediaType.substr(0, mediaType.find('/'));
    if (equalsIgnoringCase(top, "image")) {
        return TransferContentKind::PHOTO;
    }
    if (equalsIgnoringCase(top, "video")) {
        return TransferContentKind::VIDEO;
    }
    return std::nullopt;
}

} // namespace

std::optional<TransferContentKind> galleryMediaKind(const transfer::TransferEntry& entry) {
    switch (entry.kind()) {
    case TransferContentKind::PHOTO:
    case TransferContentKind::VIDEO:
        return entry.kind();
    case TransferContentKind::FOLDER:
    case TransferContentKind::TEXT:
    case TransferContentKind::LINK:
        return std::nullopt;
    case TransferContentKind::FILE:
        break;
    }
    std::optional<std::string> mediaType = entry.mediaType();
    // A specific type wins over the name: a file typed "application/pdf" stays out of the gallery
    // even if its name ends like a photo's.
    if (!mediaType || equalsIgnoringCase(*mediaType, kOctetStream)) {
        mediaType = transfer::mediaTypeFromName(entry.relativePath());
    }
    if (!mediaType) {
        return std::nullopt;
    }
    return kindOfMediaType(*mediaType);
}

} // namespace tandrel::ui
