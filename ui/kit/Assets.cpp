/*
 * Reads whole asset files into memory and turns font files into family names. assetFont() gets its
 * bytes through readAsset(), so a missing or empty font fails with the same StateError. Only names
 * that worked are remembered, so a font that failed is tried again on the next call.
 */
#include "ui/kit/Assets.h"

#include "runtime/Failure.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QFontDatabase>

#include <map>
#include <mutex>
#include <string>

namespace tandrel::ui {

std::vector<std::uint8_t> readAsset(std::string_view path, std::string_view root) {
    const std::string name(path);
    const QString file = QString::fromUtf8(root.data(), static_cast<qsizetype>(root.size())) + u'/' +
                         QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const QFileInfo info(file);
    if (!info.exists() || !info.isFile()) {
        throw runtime::StateError("missing asset: " + name);
    }
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        throw runtime::StateError("unreadable asset: " + name);
    }
    const QByteArray bytes = input.readAll();
    // readAll() returns whatever it got and reports no failure itself, so a read cut short shows
    // only here.
    if (input.error() != QFileDevice::NoError) {
        throw runtime::StateError("unreadable asset: " + name);
    }
    if (bytes.isEmpty()) {
        throw runtime::StateError("empty asset: " + name);
    }
    return {bytes.begin(), bytes.end()};
}

QString assetFont(std::string_view name) {
    // The font database keeps every registered copy; one per file is enough for the process.
    static std::mutex mutex;
    static std::map<std::string, QString, std::less<>> families;
    // Held through reading and registering as well, so two threads asking for the same new font
    // cannot both register it.
    std::lock_guard lock(mutex);
    if (const auto known = families.find(name); known != families.end()) {
        return known->second;
    }
    const std::vector<std::uint8_t> bytes = readAsset("fonts/" + std::string(name));
    const int id = QFontDatabase::addApplicationFontFromData(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    // A negative id means the font data was not accepted; it ends in the same error as a font
    // without families.
    const QStringList registered = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (registered.isEmpty()) {
        throw runtime::StateError("unusable font asset: " + std::string(name));
    }
    families.emplace(std::string(name), registered.front());
    return registered.front();
}

} // namespace tandrel::ui
