#pragma once

#include <QtCore/qobjectdefs.h>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <string_view>

// The app's icons (QML: TandrelIcon.Monitor).
namespace tandrel::ui::icon {
Q_NAMESPACE
QML_NAMED_ELEMENT(TandrelIcon)

enum class TandrelIcon {
    Transfer,
    History,
    Settings,
    Photo,
    Video,
    Selected,
    ComputerSmall,
    Computer,
    Info,
    Verified,
    Phone,
    TransferLarge,
    Monitor,
};
Q_ENUM_NS(TandrelIcon)

} // namespace tandrel::ui::icon

namespace tandrel::ui {

using icon::TandrelIcon;

inline constexpr std::array<TandrelIcon, 13> kTandrelIcons{
    TandrelIcon::Transfer, TandrelIcon::History,       TandrelIcon::Settings, TandrelIcon::Photo, TandrelIcon::Video,
    TandrelIcon::Selected, TandrelIcon::ComputerSmall, TandrelIcon::Computer, TandrelIcon::Info,  TandrelIcon::Verified,
    TandrelIcon::Phone,    TandrelIcon::TransferLarge, TandrelIcon::Monitor};

// The icon's file under "icons/" of the app's assets.
std::string_view iconFile(TandrelIcon icon) noexcept;

// The icon's edge length in device-independent pixels; also the size its drawing is scaled from.
int iconSize(TandrelIcon icon) noexcept;

} // namespace tandrel::ui
