/*
 * Works out the path of the app-group directory. The data home comes from XDG_DATA_HOME, then from
 * HOME, then from the user database, and the first absolute path wins; the group name is then
 * appended as a single component. Paths stay bytes until the final decodeName.
 */
#include "TandrelShare/ShareContainer.h"

#include <QFile>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace tandrel::share {

namespace {

QByteArray withoutTrailingSlashes(QByteArray path) {
    while (path.size() > 1 && path.endsWith('/')) {
        path.chop(1);
    }
    return path;
}

// The XDG rule: a variable that is unset, empty or relative is ignored.
std::optional<QByteArray> absoluteEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // An empty value starts with its terminating zero, so this one test drops it together with
    // relative ones.
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return withoutTrailingSlashes(value);
}

std::optional<QByteArray> homeDirectory() {
    if (auto home = absoluteEnvironment("HOME")) {
        return home;
    }
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with found null when the user has no entry, so both are tested.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return std::nullopt;
    }
    // pw_dir points into buffer, so it is copied into a QByteArray before the buffer goes.
    return withoutTrailingSlashes(found->pw_dir);
}

std::optional<QByteArray> dataHome() {
    if (auto data = absoluteEnvironment("XDG_DATA_HOME")) {
        return data;
    }
    if (auto home = homeDirectory()) {
        return *home + "/.local/share";
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> appGroupContainer(const QString& appGroup) {
    if (appGroup.isEmpty() || appGroup == QLatin1String(".") || appGroup == QLatin1String("..") ||
        appGroup.contains(QLatin1Char('/')) || appGroup.contains(QChar(0))) {
        return std::nullopt;
    }
    const std::optional<QByteArray> data = dataHome();
    if (!data) {
        return std::nullopt;
    }
    return QFile::decodeName(*data) + QLatin1Char('/') + appGroup;
}

} // namespace tandrel::share
