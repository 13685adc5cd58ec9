/*
 * Turns Qt URLs into the transfer code's picked URLs, keeping their order: a local file becomes a
 * plain path, any other URL its scheme and path.
 */
#include "desktop/general/PickedUrls.h"

namespace tandrel::ios {

transfer::PickedUrl pickedUrl(const QUrl& url) {
    if (url.isLocalFile()) {
        return transfer::PickedUrl::file(url.toLocalFile().toStdString());
    }
    // An empty path is passed on as no value.
    const QString path = url.path();
    return transfer::PickedUrl(url.scheme().toStdString(),
                               path.isEmpty() ? std::nullopt : std::optional<std::string>(path.toStdString()));
}

std::vector<transfer::PickedUrl> pickedUrls(const std::vector<QUrl>& urls) {
    std::vector<transfer::PickedUrl> picked;
    picked.reserve(urls.size());
    for (const auto& url : urls) {
        picked.push_back(pickedUrl(url));
    }
    return picked;
}

} // namespace tandrel::ios
