#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <string_view>
#include <vector>

// The app's own files: icons and fonts, compiled into the program as resources under "Assets".
namespace tandrel::ui {

inline constexpr std::string_view kAssetRoot = ":/Assets";

// The whole file `path` (such as "icons/info.svg") under `root`. A missing, unreadable or empty
// file is a state error naming the asset: each of them is a fault of the build.
std::vector<std::uint8_t> readAsset(std::string_view path, std::string_view root = kAssetRoot);

// Registers the font file "fonts/" + `name` with the application's font database once and
// returns its family name. Needs a running QGuiApplication.
QString assetFont(std::string_view name);

} // namespace tandrel::ui
