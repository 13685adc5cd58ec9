/*
 * Answers load requests for an item that came from a path, a URL or a text. The factory methods
 * fix the source and the offered types once; for a path this looks at the file system, so later
 * changes to the file don't alter its types. The load methods then choose by source_ and call the
 * handler before they return, with a null error and either a value or nullopt. The progress they
 * return belongs to a load that is already over.
 */
#include "TandrelShare/LocalItemProvider.h"

#include "TandrelShare/ShareFiles.h"
#include "TandrelShare/UniformType.h"

#include <QFile>
#include <QMimeDatabase>

#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

namespace tandrel::share {

namespace {

// The file's own type first, as a file manager's item offers it; a path that is no regular file
// or directory (a symbolic link, a missing path) offers only its file URL, and the session
// then refuses it or reports the file error.
QStringList pathTypes(const QByteArray& path) {
    struct stat status {};
    // lstat looks at the link itself, so a link to a photo falls into this branch and is not
    // offered as an image.
    if (::lstat(path.constData(), &status) != 0 || (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode))) {
        return {uniform_type::kFileUrl};
    }
    if (S_ISDIR(status.st_mode)) {
        return {uniform_type::kFolder, uniform_type::kFileUrl};
    }
    // Opened by its bytes: a name that is not UTF-8 has no exact QString.
    QFile file;
    // The path may have changed since lstat: O_NOFOLLOW refuses a link put in its place, and
    // O_NONBLOCK keeps a FIFO from blocking the open until a writer appears.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    }
    // Without a descriptor only the name can decide the type, so an unreadable a.png still counts
    // as an image.
    const QString mime =
        QMimeDatabase().mimeTypeForFileNameAndData(QFile::decodeName(path), fd >= 0 ? &file : nullptr).name();
    if (mime.startsWith(QLatin1String("image/"))) {
        return {uniform_type::kImage, uniform_type::kFileUrl};
    }
    if (mime.startsWith(QLatin1String("video/"))) {
        return {uniform_type::kMovie, uniform_type::kFileUrl};
    }
    return {uniform_type::kData, uniform_type::kFileUrl};
}

} // namespace

LocalItemProvider::LocalItemProvider(Source source, QByteArray path, QString value, QStringList types)
    : source_(source), path_(std::move(path)), value_(std::move(value)), types_(std::move(types)) {}

std::shared_ptr<LocalItemProvider> LocalItemProvider::forPath(const QByteArray& absolutePath) {
    return std::shared_ptr<LocalItemProvider>(
        new LocalItemProvider(Source::PATH, absolutePath, QString(), pathTypes(absolutePath)));
}

std::shared_ptr<LocalItemProvider> LocalItemProvider::forUrl(const QString& url) {
    const bool file = url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
    return std::shared_ptr<LocalItemProvider>(
        new LocalItemProvider(Source::URL, {}, url, {file ? uniform_type::kFileUrl : uniform_type::kUrl}));
}

std::shared_ptr<LocalItemProvider> LocalItemProvider::forText(const QString& text) {
    return std::shared_ptr<LocalItemProvider>(
        new LocalItemProvider(Source::TEXT, {}, text, {uniform_type::kPlainText}));
}

std::shared_ptr<ShareLoadProgress> LocalItemProvider::loadFileRepresentation(const QString& type, FileHandler handler) {
    auto progress = std::make_shared<ShareLoadProgress>();
    if (source_ == Source::PATH && hasItemConformingTo(type)) {
        handler(nullptr, files::fileUrl(path_));
    } else {
        handler(nullptr, std::nullopt);
    }
    return progress;
}

std::shared_ptr<ShareLoadProgress> LocalItemProvider::loadUrl(UrlHandler handler) {
    auto progress = std::make_shared<ShareLoadProgress>();
    switch (source_) {
    case Source::PATH: {
        const QUrl url = files::fileUrl(path_);
        // The encoded form is pure ASCII, since other bytes are percent-encoded, so fromLatin1
        // loses nothing.
        handler(nullptr, LoadedUrl{url, QString::fromLatin1(url.toEncoded())});
        break;
    }
    case Source::URL: {
        // Strict parsing rejects a malformed URL instead of repairing it, and the handler then
        // gets nullopt. A valid one is passed on with the text as it was given, next to the parsed
        // form.
        const QUrl url(value_, QUrl::StrictMode);
        handler(nullptr, url.isValid() ? std::optional<LoadedUrl>(LoadedUrl{url, value_}) : std::nullopt);
        break;
    }
    case Source::TEXT:
        handler(nullptr, std::nullopt);
        break;
    }
    return progress;
}

std::shared_ptr<ShareLoadProgress> LocalItemProvider::loadText(TextHandler handler) {
    auto progress = std::make_shared<ShareLoadProgress>();
    handler(nullptr, source_ == Source::TEXT ? std::optional<QString>(value_) : std::nullopt);
    return progress;
}

} // namespace tandrel::share
