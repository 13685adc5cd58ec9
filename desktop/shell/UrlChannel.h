#pragma once

#include "desktop/shell/OutsideLinks.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class QSocketNotifier;

// The way a second launch hands its URLs to the app that already runs: a Unix socket in a
// directory of the user's own. Only a peer of the same user is heard, by the credentials the
// kernel gives for the connection, whatever the socket file's mode: any local program can open a
// URL, and no other user's program may reach the app that way.
namespace tandrel::ios {

// "$XDG_RUNTIME_DIR/tandrel/urls", or "channel/urls" in the app's state directory, which only this
// user can have made, when the session has no runtime directory.
std::string urlChannelPath(const std::string& stateDirectory);

// Makes `dir` if missing, in a parent that must exist, without following a link at `dir`, and
// opens it: true only when it is a directory of this user with mode 0700. An existing directory
// of another owner or another mode is refused as it is, never changed.
bool makePrivateDirectory(const std::string& dir);

// The user id of a connected Unix socket's peer; none when the kernel gives none.
std::optional<uid_t> socketPeerUid(int socket);

// Only the app's own user may hand it URLs.
bool urlChannelAllows(std::optional<uid_t> peer, uid_t own) noexcept;

enum class Handoff {
    // Nobody of this user listens there: this launch may be the app.
    NO_APP,
    // The running app took the URLs.
    TAKEN,
    // An app is there, but the URLs pass the size limit: nothing was sent.
    TOO_LARGE,
    // An app is there and did not take them (refused, or no answer in time).
    REFUSED,
};

// Connects to the app at `path` and hands it `urls` (none: just show yourself). No Qt application
// is needed; every wait is bounded.
Handoff handOffUrls(const std::string& path, const std::vector<std::string>& urls);

class UrlChannel : public QObject {
    Q_OBJECT

public:
    explicit UrlChannel(QObject* parent = nullptr);
    ~UrlChannel() override;

    // Listens at `path`, in a private directory (`makePrivateDirectory`). A socket file there is
    // replaced only when connecting to it is refused: its app is gone. False when that cannot be
    // done: the app then runs without the channel.
    bool listen(const std::string& path);

Q_SIGNALS:
    // One hand-off from a peer of the same user, each URL byte for byte; main thread.
    void urlsReceived(const std::vector<std::string>& urls);

private:
    void acceptPending();
    void serve(int connection);

    int listener_ = -1;
    std::string path_;
    ino_t inode_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace tandrel::ios
