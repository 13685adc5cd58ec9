#include "desktop/general/ReceivedItems.h"

#include "runtime/Failure.h"

#include <QMimeDatabase>
#include <QString>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tandrel::ios {
namespace {

// Types a desktop runs or installs rather than shows.
constexpr std::array<const char*, 8> kRunnableTypes = {
    "application/x-executable",        "application/x-sharedlib",  "application/x-shellscript", "application/x-desktop",
    "application/x-ms-dos-executable", "application/x-msdownload", "application/vnd.appimage",  "application/x-perl"};

std::optional<struct stat> linkStatus(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return status;
}

} // namespace

void requireCleanSavedPath(std::string_view savedPath) {
    if (savedPath.empty() || savedPath.front() == '/' || savedPath.find('\\') != std::string_view::npos) {
        throw runtime::ArgumentError("received path is not clean");
    }
    std::size_t start = 0;
    while (start <= savedPath.size()) {
        const std::size_t end = std::min(savedPath.find('/', start), savedPath.size());
        const std::string_view step = savedPath.substr(start, end - start);
        if (step.empty() || step == "." || step == "..") {
            throw runtime::ArgumentError("received path is not clean");
        }
        start = end + 1;
    }
}

ReceivedItem checkReceivedItem(const std::string& root, const std::string& savedPath) {
    requireCleanSavedPath(savedPath);
    const auto rootStatus = linkStatus(root);
    if (!rootStatus || !S_ISDIR(rootStatus->st_mode)) {
        throw runtime::ArgumentError("received root changed");
    }
    std::string path = root;
    std::optional<struct stat> status;
    std::size_t start = 0;
    while (start <= savedPath.size()) {
        const std::size_t end = std::min(savedPath.find('/', start), savedPath.size());
        path += '/';
        path.append(savedPath, start, end - start);
        status = linkStatus(path);
        if (!status) {
            throw runtime::StateError("received item is missing");
        }
        if (S_ISLNK(status->st_mode)) {
            throw runtime::ArgumentError("received path changed");
        }
        start = end + 1;
    }
    if (S_ISDIR(status->st_mode)) {
        return ReceivedItem{path, ReceivedItemKind::FOLDER};
    }
    if (!S_ISREG(status->st_mode)) {
        throw runtime::ArgumentError("received item is not a regular file");
    }
    return ReceivedItem{path, runnableFile(path) ? ReceivedItemKind::RUNNABLE : ReceivedItemKind::FILE};
}

bool runnableFile(const std::string& path) {
    const auto status = linkStatus(path);
    if (!status || (status->st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
        return true;
    }
    const QString name = QString::fromStdString(path);
    if (name.endsWith(".desktop", Qt::CaseInsensitive)) {
        return true;
    }
    std::array<char, 4> head{};
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return true;
    }
    const ssize_t got = ::read(descriptor, head.data(), head.size());
    ::close(descriptor);
    if (got >= 2 && head[0] == '#' && head[1] == '!') {
        return true;
    }
    if (got >= 4 && std::memcmp(head.data(),
                                "\x7f"
                                "ELF",
                                4) == 0) {
        return true;
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name);
    for (const char* runnable : kRunnableTypes) {
        if (type.inherits(runnable)) {
            return true;
        }
    }
    return false;
}

} // namespace tandrel::ios
