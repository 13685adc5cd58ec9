/*
 * Finds a received item on disk and decides whether a viewer may have it. checkReceivedItem first
 * has the text of the saved path checked, then walks it on disk one step at a time, and asks
 * openableFile only about a regular file. openableFile looks at the execute bits, the first four
 * bytes and the type, by name and by content. A bad path or a missing item is an exception, while
 * a file that may not be opened is an ordinary result, OTHER.
 */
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

// Documents a viewer shows. Only these exact types: a launcher, a script or a package often
// derives from one of them (a ".desktop" file is text, a ".jar" a ZIP archive).
constexpr std::array<const char*, 21> kDocumentTypes = {
    "application/pdf",
    "text/plain",
    "text/csv",
    "text/markdown",
    "application/rtf",
    "application/epub+zip",
    "application/vnd.oasis.opendocument.text",
    "application/vnd.oasis.opendocument.spreadsheet",
    "application/vnd.oasis.opendocument.presentation",
    "application/vnd.oasis.opendocument.graphics",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    "application/vnd.openxmlformats-officedocument.presentationml.presentation",
    "application/msword",
    "application/vnd.ms-excel",
    "application/vnd.ms-powerpoint",
    "image/jpeg",
    "image/png",
    "image/gif",
    "image/webp",
    "image/heif",
};
// Media families a viewer or player shows; a drawing that may carry a script is not among them,
// compressed or not, nor any type made from one.
constexpr std::array<const char*, 3> kMediaFamilies = {"image/", "audio/", "video/"};
constexpr std::array<const char*, 2> kScriptedMedia = {"image/svg+xml", "image/svg+xml-compressed"};

bool knownType(const QMimeType& type) {
    const std::string name = type.name().toStdString();
    for (const char* document : kDocumentTypes) {
        if (name == document) {
            return true;
        }
    }
    // This has to come before the families: "image/svg+xml" begins with "image/" and would be
    // accepted there.
    for (const char* scripted : kScriptedMedia) {
        // The type itself or any it inherits from.
        if (type.inherits(QString::fromLatin1(scripted))) {
            return false;
        }
    }
    for (const char* family : kMediaFamilies) {
        if (name.starts_with(family)) {
            return true;
        }
    }
    return false;
}

std::optional<struct stat> linkStatus(const std::string& path) {
    struct stat status {};
    // lstat describes a link itself, not its target, which is how the callers notice links. Any
    // failure gives no value, not only a missing file.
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
    // The "<=" gives a trailing slash its own round: for "a/" the second round starts at 2, the
    // length, finds an empty step and throws. For "a/b" the start becomes 4 after "b" and the loop
    // ends.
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
    // A receive folder that has been replaced by a link is refused too, since its own status is
    // then a link and not a folder.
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
        // lstat still follows links in the middle of a path, so every prefix is checked before the
        // next step is added: for "a/b" first root/a, then root/a/b.
        status = linkStatus(path);
        if (!status) {
            throw runtime::StateError("received item is missing");
        }
        if (S_ISLNK(status->st_mode)) {
            throw runtime::ArgumentError("received path changed");
        }
        start = end + 1;
    }
    // The status is now that of the last step. It is set, because a clean path has at least one.
    if (S_ISDIR(status->st_mode)) {
        return ReceivedItem{path, ReceivedItemKind::FOLDER};
    }
    if (!S_ISREG(status->st_mode)) {
        throw runtime::ArgumentError("received item is not a regular file");
    }
    return ReceivedItem{path, openableFile(path) ? ReceivedItemKind::FILE : ReceivedItemKind::OTHER};
}

bool openableFile(const std::string& path) {
    const auto status = linkStatus(path);
    if (!status || (status->st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
        return false;
    }
    std::array<char, 4> head{};
    // O_NOFOLLOW makes the open fail on a link in the last step, and O_NONBLOCK keeps it from
    // hanging on a pipe without a writer.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return false;
    }
    // A short file gives fewer than four bytes and a failed read gives -1, so both tests below
    // look at the count before the bytes.
    const ssize_t got = ::read(descriptor, head.data(), head.size());
    ::close(descriptor);
    if (got >= 2 && head[0] == '#' && head[1] == '!') {
        return false;
    }
    if (got >= 4 && std::memcmp(head.data(),
                                "\x7f"
                                "ELF",
                                4) == 0) {
        return false;
    }
    // The opener goes by the name first and the bytes when the name says nothing: both must
    // name a known type.
    const QMimeDatabase types;
    const QString name = QString::fromStdString(path);
    // A name without a known extension gives Qt's default binary type, which is not on the lists,
    // so such a file is refused whatever its content.
    return knownType(types.mimeTypeForFile(name, QMimeDatabase::MatchExtension)) &&
           knownType(types.mimeTypeForFile(name, QMimeDatabase::MatchDefault));
}

} // namespace tandrel::ios
