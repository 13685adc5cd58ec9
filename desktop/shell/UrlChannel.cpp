#include "desktop/shell/UrlChannel.h"

#include "desktop/services/SystemLog.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tandrel::ios {
namespace {

// A peer that connected and says nothing is dropped after this long.
constexpr int kHandoffReadLimitMs = 2'000;
// How long a second launch waits for the running app at each step.
constexpr int kHandoffStepMs = 2'000;
constexpr std::string_view kHandoffAnswer = "ok\n";

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

bool waitFor(int fd, short events) {
    pollfd ready{fd, events, 0};
    for (;;) {
        const int polled = ::poll(&ready, 1, kHandoffStepMs);
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        return polled > 0 && (ready.revents & events) != 0;
    }
}

} // namespace

std::string urlChannelPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path base = runtime != nullptr && *runtime != '\0' ? std::filesystem::path(runtime)
                                                                        : std::filesystem::temp_directory_path() /
                                                                              ("tandrel-" + std::to_string(::getuid()));
    return (base / "tandrel" / "urls").string();
}

std::optional<uid_t> socketPeerUid(int socket) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
        return std::nullopt;
    }
    return credentials.uid;
}

bool urlChannelAllows(std::optional<uid_t> peer, uid_t own) noexcept {
    return peer.has_value() && *peer == own;
}

std::optional<QStringList> parseUrlHandoff(const QByteArray& bytes) {
    QStringList urls;
    qsizetype start = 0;
    for (qsizetype end = bytes.indexOf('\n'); end >= 0; end = bytes.indexOf('\n', start)) {
        const QString url = QString::fromUtf8(bytes.mid(start, end - start)).trimmed();
        if (url.isEmpty()) {
            return urls;
        }
        urls.append(url);
        start = end + 1;
    }
    return std::nullopt;
}

bool handOffUrls(const std::string& path, const std::vector<std::string>& urls) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    path.copy(address.sun_path, path.size());
    const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0 || ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return false;
    }
    // Links can carry a pairing key: they go only to an app of the same user, whoever made the
    // socket file.
    if (!urlChannelAllows(socketPeerUid(socket.get()), ::getuid())) {
        return false;
    }
    std::string text;
    for (const auto& url : urls) {
        // A line break inside a URL would end the hand-off early; such a text is no URL.
        if (!url.empty() && url.find_first_of("\r\n") == std::string::npos) {
            text += url;
            text += '\n';
        }
    }
    text += '\n';
    std::size_t written = 0;
    while (written < text.size()) {
        if (!waitFor(socket.get(), POLLOUT)) {
            return false;
        }
        const ssize_t count = ::send(socket.get(), text.data() + written, text.size() - written, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    // Only the app's answer says the URLs are its own: a refused peer is closed without one.
    std::string answer;
    char received[8];
    while (answer.size() < kHandoffAnswer.size() && waitFor(socket.get(), POLLIN)) {
        const ssize_t count = ::recv(socket.get(), received, sizeof received, 0);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        answer.append(received, static_cast<std::size_t>(count));
    }
    return answer == kHandoffAnswer;
}

UrlChannel::UrlChannel(QObject* parent) : QObject(parent) {}

UrlChannel::~UrlChannel() = default;

bool UrlChannel::listen(const std::string& path) {
    const auto dir = std::filesystem::path(path).parent_path();
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error || ::chmod(dir.c_str(), 0700) != 0) {
        systemLog("url channel: no private directory");
        return false;
    }
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = QString::fromStdString(path);
    if (!server->listen(name)) {
        // Nobody answered there (the caller tried), so the file is left from an app that is gone.
        QLocalServer::removeServer(name);
        if (!server->listen(name)) {
            systemLog("url channel: cannot listen");
            return false;
        }
    }
    connect(server.get(), &QLocalServer::newConnection, this, &UrlChannel::accept);
    server_ = std::move(server);
    return true;
}

void UrlChannel::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        if (!urlChannelAllows(socketPeerUid(static_cast<int>(socket->socketDescriptor())), ::getuid())) {
            systemLog("url channel: refused a peer of another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // What a peer sends past the limit, or too slowly, is dropped whole.
        struct Handoff {
            QByteArray bytes;
            // Taken or dropped: nothing more is read.
            bool dropped = false;
        };
        auto handoff = std::make_shared<Handoff>();
        const auto drop = [socket, handoff](std::string_view why) {
            systemLog(why);
            handoff->dropped = true;
            socket->abort();
        };
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, handoff, drop] {
            if (handoff->dropped) {
                return;
            }
            handoff->bytes.append(socket->readAll());
            if (static_cast<std::size_t>(handoff->bytes.size()) > kMaxUrlHandoffBytes) {
                drop("url channel: hand-off too large");
                return;
            }
            if (const auto urls = parseUrlHandoff(handoff->bytes)) {
                handoff->dropped = true;
                socket->write(kHandoffAnswer.data(), static_cast<qint64>(kHandoffAnswer.size()));
                socket->disconnectFromServer();
                Q_EMIT urlsReceived(*urls);
            }
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kHandoffReadLimitMs, socket, [handoff, drop] {
            if (!handoff->dropped) {
                drop("url channel: hand-off too slow");
            }
        });
    }
}

} // namespace tandrel::ios
