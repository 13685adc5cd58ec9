/*
 * Converts content kinds to and from their stored text. The reverse lookup runs each listed kind
 * through the forward one, so the spellings live in one switch.
 */
#include "TandrelShare/SharedContentKind.h"

#include <array>

namespace tandrel::share {

namespace {

// A kind missing here could be written but not read back: a new enumerator needs an entry here as
// well as a case in rawText.
constexpr std::array kAllKinds{SharedContentKind::FILE,  SharedContentKind::FOLDER, SharedContentKind::PHOTO,
                               SharedContentKind::VIDEO, SharedContentKind::TEXT,   SharedContentKind::LINK};

} // namespace

std::string_view rawText(SharedContentKind kind) noexcept {
    switch (kind) {
    case SharedContentKind::FILE:
        return "file";
    case SharedContentKind::FOLDER:
        return "folder";
    case SharedContentKind::PHOTO:
        return "photo";
    case SharedContentKind::VIDEO:
        return "video";
    case SharedContentKind::TEXT:
        return "text";
    case SharedContentKind::LINK:
        return "link";
    }
    // Reached only by a value outside the enumeration, such as one made by a cast.
    return "file";
}

std::optional<SharedContentKind> sharedContentKindFromRawText(std::string_view text) noexcept {
    for (SharedContentKind kind : kAllKinds) {
        if (rawText(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

} // namespace tandrel::share
