#include "desktop/shell/UrlChannel.h"

#include "desktop/services/SystemLog.h"

#include <QByteArray>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace tandrel::ios {
namespace {

// A peer that connected and says nothing is dropped after this long.
constexpr int kHandoffReadLimitMs = 2'000;
// How long a second launch waits for the running app at each step.
constexpr int kHandoffStepMs = 2'000;
// Out of descriptors, the waiting connections are taken again after this long, not in a spin.
constexpr int kAcceptRetryMs = 250;
constexpr int kBacklog = 16;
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
    int release() noexcept { return std::exchange(fd_, -1); }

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

std::optional<sockaddr_un> socketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return std::nullopt;
    }
    path.copy(address.sun_path, path.size());
    return address;
}

int connectTo(int fd, const sockaddr_un& address) {
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

// Only a refused connect says that the app behind a socket file is gone.
bool staleSocket(const sockaddr_un& address) {
    const Descriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    return probe.get() >= 0 && connectTo(probe.get(), address) == ECONNREFUSED;
}

} // namespace

std::string urlChannelPath(const std::string& stateDirectory) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') {
        return (std::filesystem::path(runtime) / "tandrel" / "urls").string();
    }
    // Not the shared temporary directory: any user could take a fixed name there first and leave
    // the app without a channel.
    return (std::filesystem::path(stateDirectory) / "channel" / "urls").string();
}

bool makePrivateDirectory(const std::string& dir) {
    const std::filesystem::path path(dir);
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    const Descriptor parent(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0 || (::mkdirat(parent.get(), name.c_str(), 0700) != 0 && errno != EEXIST)) {
        return false;
    }
    // Whatever stands at the name now is checked through the descriptor: a link is not opened,
    // and nothing of another user's is ever changed.
    const Descriptor opened(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    return opened.get() >= 0 && ::fstat(opened.get(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::getuid() && (status.st_mode & 07777) == 0700;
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

Handoff handOffUrls(const std::string& path, const std::vector<std::string>& urls) {
    const auto address = socketAddress(path);
    if (!address) {
        return Handoff::NO_APP;
    }
    const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0) {
        return Handoff::NO_APP;
    }
    const int refused = connectTo(socket.get(), *address);
    if (refused == EAGAIN) {
        // The app's queue is full: it is there, but not taking anything now.
        return Handoff::REFUSED;
    }
    // Links can carry a pairing key: they go only to an app of the same user, whoever made the
    // socket file.
    if (refused != 0 || !urlChannelAllows(socketPeerUid(socket.get()), ::getuid())) {
        return Handoff::NO_APP;
    }
    const std::optional<std::string> text = writeUrlHandoff(urls);
    if (!text) {
        return Handoff::TOO_LARGE;
    }
    std::size_t written = 0;
    while (written < text->size()) {
        if (!waitFor(socket.get(), POLLOUT)) {
            return Handoff::REFUSED;
        }
        const ssize_t count = ::send(socket.get(), text->data() + written, text->size() - written, MSG_NOSIGNAL);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (count <= 0) {
            return Handoff::REFUSED;
        }
        written += static_cast<std::size_t>(count);
    }
    // Only the app's answer says the URLs are its own: a refused peer is closed without one.
    std::string answer;
    char received[8];
    while (answer.size() < kHandoffAnswer.size() && waitFor(socket.get(), POLLIN)) {
        const ssize_t count = ::recv(socket.get(), received, sizeof received, 0);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        answer.append(received, static_cast<std::size_t>(count));
    }
    return answer == kHandoffAnswer ? Handoff::TAKEN : Handoff::REFUSED;
}

UrlChannel::UrlChannel(QObject* parent) : QObject(parent) {}

UrlChannel::~UrlChannel() {
    if (listener_ >= 0) {
        notifier_.reset();
        ::close(listener_);
        // Only the file this channel made: another may have taken the place since.
        struct stat status {};
        if (::lstat(path_.c_str(), &status) == 0 && status.st_ino == inode_) {
            ::unlink(path_.c_str());
        }
    }
}

bool UrlChannel::listen(const std::string& path) {
    const auto address = socketAddress(path);
    if (!address || !makePrivateDirectory(std::filesystem::path(path).parent_path().string())) {
        systemLog("url channel: no private directory");
        return false;
    }
    Descriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const auto bind = [&] {
        return ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
    };
    if (listener.get() < 0) {
        systemLog("url channel: cannot listen");
        return false;
    }
    if (!bind()) {
        if (errno != EADDRINUSE || !staleSocket(*address)) {
            systemLog("url channel: the socket is in use");
            return false;
        }
        ::unlink(path.c_str());
        if (!bind()) {
            systemLog("url channel: cannot listen");
            return false;
        }
    }
    if (::listen(listener.get(), kBacklog) != 0) {
        ::unlink(path.c_str());
        systemLog("url channel: cannot listen");
        return false;
    }
    struct stat status {};
    inode_ = ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
    listener_ = listener.release();
    path_ = path;
    notifier_ = std::make_unique<QSocketNotifier>(listener_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &UrlChannel::acceptPending);
    return true;
}

void UrlChannel::acceptPending() {
    for (;;) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection >= 0) {
            serve(connection);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;
        }
        // Out of descriptors or memory: the connection waits in the queue, and the channel stays
        // open for it once some are free again.
        systemLog("url channel: cannot accept for now");
        notifier_->setEnabled(false);
        QTimer::singleShot(kAcceptRetryMs, this, [this] {
            notifier_->setEnabled(true);
            acceptPending();
        });
        return;
    }
}

void UrlChannel::serve(int connection) {
    if (!urlChannelAllows(socketPeerUid(connection), ::getuid())) {
        systemLog("url channel: refused a peer of another user");
        ::close(connection);
        return;
    }
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(connection)) {
        ::close(connection);
        delete socket;
        return;
    }
    // What a peer sends past the limit, not as UTF-8, or too slowly, is dropped whole.
    struct Pending {
        QByteArray bytes;
        // Taken or dropped: nothing more is read.
        bool done = false;
    };
    auto pending = std::make_shared<Pending>();
    const auto drop = [socket, pending](std::string_view why) {
        systemLog(why);
        pending->done = true;
        socket->abort();
    };
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, pending, drop] {
        if (pending->done) {
            return;
        }
        pending->bytes.append(socket->readAll());
        const UrlHandoff read = readUrlHandoff(
            std::string_view(pending->bytes.constData(), static_cast<std::size_t>(pending->bytes.size())));
        switch (read.state) {
        case UrlHandoff::State::INCOMPLETE:
            return;
        case UrlHandoff::State::REFUSED:
            drop("url channel: hand-off refused");
            return;
        case UrlHandoff::State::COMPLETE:
            pending->done = true;
            socket->write(kHandoffAnswer.data(), static_cast<qint64>(kHandoffAnswer.size()));
            socket->disconnectFromServer();
            Q_EMIT urlsReceived(read.urls);
            return;
        }
    });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kHandoffReadLimitMs, socket, [pending, drop] {
        if (!pending->done) {
            drop("url channel: hand-off too slow");
        }
    });
}

} // namespace tandrel::ios
