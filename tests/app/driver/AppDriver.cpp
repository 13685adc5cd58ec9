// The test driver compiled into `tandrel_driven` alone: the app's own entry runs as in `tandrel`,
// and this object, started with the application, acts as the user. It answers one line per
// command read from the descriptor in TANDREL_DRIVER_FD:
//
//   find NAME              "ok" when a visible item has that object name, else "no"
//   click NAME             a left click in the middle of the first visible item so named, once
//                          it stands still ("moving" until then)
//   type NAME TEXT         focuses the item, clears it and types the text (rest of the line)
//   prop NAME PROPERTY     "ok " and the property's value as text
//   names PREFIX           "ok " and the visible items' names that start with PREFIX
//   texts                  "ok " and every visible text, joined by " | "
//   grab PATH              the window as a PNG at PATH
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class AppDriver : public QObject {
public:
    explicit AppDriver(int fd) : QObject(qApp), fd_(fd), notifier_(fd, QSocketNotifier::Read) {
        connect(&notifier_, &QSocketNotifier::activated, this, &AppDriver::readCommands);
    }

private:
    void readCommands() {
        char chunk[4096];
        const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
        if (count <= 0) {
            notifier_.setEnabled(false);
            return;
        }
        buffer_.append(chunk, static_cast<std::size_t>(count));
        for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
            const QString line = QString::fromStdString(buffer_.substr(0, end));
            buffer_.erase(0, end + 1);
            answer(run(line));
        }
    }

    void answer(const QString& text) {
        const std::string line = text.toStdString() + "\n";
        [[maybe_unused]] const ssize_t ignored = ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL);
    }

    static QQuickWindow* window() {
        for (QWindow* candidate : QGuiApplication::topLevelWindows()) {
            if (auto* quick = qobject_cast<QQuickWindow*>(candidate); quick != nullptr && quick->isVisible()) {
                return quick;
            }
        }
        return nullptr;
    }

    static void visit(QQuickItem* item, const std::function<bool(QQuickItem*)>& each) {
        if (item == nullptr || !item->isVisible()) {
            return;
        }
        if (each(item)) {
            return;
        }
        for (QQuickItem* child : item->childItems()) {
            visit(child, each);
        }
    }

    static QQuickItem* find(const QString& name) {
        QQuickItem* found = nullptr;
        if (QQuickWindow* win = window()) {
            visit(win->contentItem(), [&](QQuickItem* item) {
                if (found == nullptr && item->objectName() == name) {
                    found = item;
                }
                return found != nullptr;
            });
        }
        return found;
    }

    QString run(const QString& line) {
        const QString command = line.section(' ', 0, 0);
        const QString name = line.section(' ', 1, 1);
        const QString rest = line.section(' ', 2);
        QQuickWindow* win = window();
        if (win == nullptr) {
            return "no window";
        }
        if (command == "grab") {
            return win->grabWindow().save(name, "PNG") ? "ok" : "no";
        }
        if (command == "texts") {
            QStringList texts;
            visit(win->contentItem(), [&](QQuickItem* item) {
                const QString text = item->property("text").toString();
                if (item->inherits("QQuickText") && !text.isEmpty()) {
                    texts.append(text);
                }
                return false;
            });
            return "ok " + texts.join(" | ").replace('\n', ' ');
        }
        if (command == "names") {
            QStringList names;
            visit(win->contentItem(), [&](QQuickItem* item) {
                if (item->objectName().startsWith(name)) {
                    names.append(item->objectName());
                }
                return false;
            });
            return "ok " + names.join(' ');
        }
        QQuickItem* item = find(name);
        if (item == nullptr) {
            return "no";
        }
        if (command == "find") {
            return "ok";
        }
        if (command == "prop") {
            return "ok " + item->property(rest.toUtf8().constData()).toString();
        }
        if (command == "click") {
            if (!item->isEnabled()) {
                return "disabled";
            }
            const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            // A dialog that is still opening moves under the pointer: a click there would land
            // outside it. Only an item that stood still since the last try is clicked.
            const QPointer<QQuickItem> known(item);
            if (lastItem_ != known || lastCentre_ != centre) {
                lastItem_ = known;
                lastCentre_ = centre;
                return "moving";
            }
            lastItem_ = nullptr;
            QTest::mouseClick(win, Qt::LeftButton, {}, centre.toPoint());
            return "ok";
        }
        if (command == "type") {
            item->forceActiveFocus();
            item->setProperty("text", QString());
            for (const QChar ch : rest) {
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
                QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
                QGuiApplication::sendEvent(win, &press);
                QGuiApplication::sendEvent(win, &release);
            }
            return "ok";
        }
        return "unknown";
    }

    int fd_;
    QSocketNotifier notifier_;
    QPointer<QQuickItem> lastItem_;
    QPointF lastCentre_;
    std::string buffer_;
};

void startDriver() {
    const char* fd = std::getenv("TANDREL_DRIVER_FD");
    if (fd != nullptr) {
        new AppDriver(std::atoi(fd));
    }
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriver)
