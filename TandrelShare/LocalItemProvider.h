#pragma once

#include "TandrelShare/ShareItemProvider.h"

namespace tandrel::share {

// A shared item given on the command line: a local path, a URL or a text. A path offers the
// file's own type (folder, image, movie or data, by its MIME type) and its file URL; the file
// handed to a load is the user's own file, which the session only reads. A path is kept as the
// file-system bytes it was given as, which need not be UTF-8.
class LocalItemProvider final : public ShareItemProvider {
public:
    static std::shared_ptr<LocalItemProvider> forPath(const QByteArray& absolutePath);
    static std::shared_ptr<LocalItemProvider> forUrl(const QString& url);
    static std::shared_ptr<LocalItemProvider> forText(const QString& text);

    QStringList registeredTypeIdentifiers() const override { return types_; }
    std::optional<QString> suggestedName() const override { return std::nullopt; }
    std::shared_ptr<ShareLoadProgress> loadFileRepresentation(const QString& type, FileHandler handler) override;
    std::shared_ptr<ShareLoadProgress> loadUrl(UrlHandler handler) override;
    std::shared_ptr<ShareLoadProgress> loadText(TextHandler handler) override;

private:
    enum class Source { PATH, URL, TEXT };

    LocalItemProvider(Source source, QByteArray path, QString value, QStringList types);

    Source source_;
    QByteArray path_; // PATH
    QString value_;   // URL and TEXT
    QStringList types_;
};

} // namespace tandrel::share
