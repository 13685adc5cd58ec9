#pragma once

#include <QObject>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class QLocalServer;
class QLocalSocket;

// The way a second launch hands its URLs to the app that already runs: a Unix socket in the
// user's runtime directory. Only a peer of the same user is heard, by the credentials the kernel
// gives for the connection, whatever the socket file's mode: any local program can open a URL,
// and no other user's program may reach the app that way.
namespace tandrel::ios {

// A connection may carry this much before it is dropped unread: a handful of links.
inline constexpr std::size_t kMaxUrlHandoffBytes = 64 * 1024;

// "$XDG_RUNTIME_DIR/tandrel/urls", or under the temporary directory when the session has no
// runtime directory.
std::string urlChannelPath();

// The user id of a connected Unix socket's peer; none when the kernel gives none.
std::optional<uid_t> socketPeerUid(int socket);

// Only the app's own user may hand it URLs.
bool urlChannelAllows(std::optional<uid_t> peer, uid_t own) noexcept;

// A hand-off is the URLs one per line, then an empty line; the app answers "ok" and a line feed
// once it has taken them. Gives the URLs once the empty line has arrived, none before.
std::optional<QStringList> parseUrlHandoff(const QByteArray& bytes);

// Connects to the app at `path` and hands it `urls` (none: just show yourself). True when an
// app was there and took them; false when none listens, so this process is the app. No Qt
// application is needed; every wait is bounded.
bool handOffUrls(const std::string& path, const std::vector<std::string>& urls);

class UrlChannel : public QObject {
    Q_OBJECT

public:
    explicit UrlChannel(QObject* parent = nullptr);
    ~UrlChannel() override;

    // Listens at `path` in a directory of mode 0700 it creates when missing; a stale socket
    // file of an app that is gone is replaced. False when that cannot be done: the app then
    // runs without the channel.
    bool listen(const std::string& path);

Q_SIGNALS:
    // One hand-off from a peer of the same user; main thread.
    void urlsReceived(const QStringList& urls);

private:
    void accept();

    std::unique_ptr<QLocalServer> server_;
};

} // namespace tandrel::ios
