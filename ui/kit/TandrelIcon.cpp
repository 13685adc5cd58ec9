/*
 * Maps each icon to its file name and edge length through one switch, so both public lookups read
 * the same entry and cannot disagree about an icon.
 */
#include "ui/kit/TandrelIcon.h"

namespace tandrel::ui {
namespace {

struct IconAsset {
    std::string_view file;
    int size;
};

// There is no default case, so a compiler can warn when a new enumerator lacks an entry. Such an
// icon also has to be added to kTandrelIcons in the header, which is a separate list.
constexpr IconAsset asset(TandrelIcon icon) noexcept {
    switch (icon) {
    case TandrelIcon::Transfer:
        return {"transfer.svg", 20};
    case TandrelIcon::History:
        return {"history.svg", 20};
    case TandrelIcon::Settings:
        return {"settings.svg", 20};
    case TandrelIcon::Photo:
        return {"photo.svg", 24};
    case TandrelIcon::Video:
        return {"video.svg", 24};
    case TandrelIcon::Selected:
        return {"selected.svg", 18};
    case TandrelIcon::ComputerSmall:
        return {"computer-small.svg", 18};
    case TandrelIcon::Computer:
        return {"computer.svg", 28};
    case TandrelIcon::Info:
        return {"info.svg", 16};
    case TandrelIcon::Verified:
        return {"verified.svg", 28};
    case TandrelIcon::Phone:
        return {"phone.svg", 42};
    case TandrelIcon::TransferLarge:
        return {"transfer-large.svg", 28};
    case TandrelIcon::Monitor:
        return {"monitor.svg", 64};
    }
    // Reached only by a value outside the enumerators, which then gets the Info entry.
    return {"info.svg", 16};
}

} // namespace

std::string_view iconFile(TandrelIcon icon) noexcept {
    return asset(icon).file;
}

int iconSize(TandrelIcon icon) noexcept {
    return asset(icon).size;
}

} // namespace tandrel::ui
