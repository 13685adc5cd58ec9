#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tandrel::share {

// The handle of one provider load in flight; cancelling it asks the provider to end that load.
class ShareLoadProgress {
public:
    void cancel() noexcept { cancelled_.store(true); }
    bool isCancelled() const noexcept { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_{false};
};

// A loaded URL and its text as the sharer gave it. A link is stored as that text: QUrl's own text
// forms rewrite it (the host to punycode, escapes added or decoded).
struct LoadedUrl {
    QUrl url;
    QString text;
};

// One shared item as the host hands it over: the types it can be loaded as and the loads
// themselves. Each load calls its handler exactly once, with an error or with the loaded value;
// an empty value means the provider handed over nothing of the asked kind.
class ShareItemProvider {
public:
    using FileHandler = std::function<void(std::exception_ptr error, const std::optional<QUrl>& file)>;
    using UrlHandler = std::function<void(std::exception_ptr error, const std::optional<LoadedUrl>& url)>;
    using TextHandler = std::function<void(std::exception_ptr error, const std::optional<QString>& text)>;

    virtual ~ShareItemProvider() = default;

    // In the provider's order of preference.
    virtual QStringList registeredTypeIdentifiers() const = 0;
    virtual std::optional<QString> suggestedName() const = 0;

    // The file handed to `handler` is only valid while the handler runs.
    virtual std::shared_ptr<ShareLoadProgress> loadFileRepresentation(const QString& type, FileHandler handler) = 0;
    virtual std::shared_ptr<ShareLoadProgress> loadUrl(UrlHandler handler) = 0;
    virtual std::shared_ptr<ShareLoadProgress> loadText(TextHandler handler) = 0;

    bool hasItemConformingTo(const QString& type) const;
    bool canLoadText() const;
};

} // namespace tandrel::share
