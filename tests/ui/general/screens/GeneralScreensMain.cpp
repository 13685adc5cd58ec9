// Renders every tab and dialog of the general screen from canned states, in the app's minimum
// window, at a phone's width and on both sides of the wide-layout breakpoint, into PNG files for review. Run it through
// scripts/screenshots, which starts a virtual X server and the real renderer.

#include "support/QuickScreenshots.h"
#include "ui/general/qml/GeneralFixture.h"

#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(Tandrel_UiPlugin)

namespace {

struct Scene {
    const char* name;
    const char* state;
    int tab;
    // Opens what the scene shows beyond the state: an entry dialog.
    std::function<void(tandrel::ui::GeneralTransferApp&)> open;
    // Shows the end of the page rather than its top: the cards below the fold.
    bool toEnd = false;
};

struct Size {
    int width;
    int height;
};

// Draws a scene a few frames after it is set up, then the next one, all from the application's
// own event loop, so that dialogs closed for one scene are deleted before the next is drawn.
class Shooter : public QObject {
public:
    Shooter(QQuickWindow& window, GeneralFixture& fixture, std::vector<Scene> scenes, std::vector<Size> sizes,
            QString folder)
        : window_(window), fixture_(fixture), scenes_(std::move(scenes)), sizes_(std::move(sizes)),
          folder_(std::move(folder)) {
        connect(&window_, &QQuickWindow::frameSwapped, this, [this] {
            if (frames_ > 0 && --frames_ == 0) {
                QTimer::singleShot(0, this, [this] { shoot(); });
            } else if (frames_ > 0) {
                // Scrolled once the page is laid out, and once more after the rows made at the
                // end have their heights.
                if ((frames_ == kFrames / 2 || frames_ == 1) && scenes_[index_ % scenes_.size()].toEnd) {
                    scrollToEnd();
                }
                window_.requestUpdate();
            }
        });
    }

    void start() {
        QTimer::singleShot(0, this, [this] { prepare(); });
    }
    int failures() const noexcept { return failures_; }
    int written() const noexcept { return written_; }

private:
    static constexpr int kFrames = 6;

    void prepare() {
        if (index_ == scenes_.size() * sizes_.size()) {
            QCoreApplication::quit();
            return;
        }
        const auto& size = sizes_[index_ / scenes_.size()];
        const auto& scene = scenes_[index_ % scenes_.size()];
        window_.resize(size.width, size.height);
        fixture_.reset();
        fixture_.load(QString::fromLatin1(scene.state));
        fixture_.app()->selectTab(scene.tab);
        if (scene.open) {
            scene.open(*fixture_.app());
        }
        // Every scene starts at the top of its page, whatever the one before it scrolled.
        if (auto* content = tandrel::testing::findItem(window_.contentItem(), QStringLiteral("content"));
            content != nullptr && !QMetaObject::invokeMethod(content, "positionViewAtBeginning")) {
            content->setProperty("contentY", 0.0);
        }
        frames_ = kFrames;
        window_.requestUpdate();
    }

    void scrollToEnd() {
        auto* content = tandrel::testing::findItem(window_.contentItem(), QStringLiteral("content"));
        if (content == nullptr) {
            return;
        }
        // A list knows its end only once it has made the rows there.
        if (!QMetaObject::invokeMethod(content, "positionViewAtEnd")) {
            const double end = content->property("contentHeight").toDouble() - content->height();
            content->setProperty("contentY", std::max(0.0, end));
        }
    }

    void shoot() {
        const auto& size = sizes_[index_ / scenes_.size()];
        const auto& scene = scenes_[index_ % scenes_.size()];
        const QString file =
            QStringLiteral("%1/general-%2x%3-%4.png")
                .arg(folder_)
                .arg(size.width)
                .arg(size.height)
                .arg(QLatin1String(scene.name));
        if (window_.grabWindow().save(file)) {
            ++written_;
        } else {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            ++failures_;
        }
        ++index_;
        prepare();
    }

    QQuickWindow& window_;
    GeneralFixture& fixture_;
    std::vector<Scene> scenes_;
    std::vector<Size> sizes_;
    QString folder_;
    std::size_t index_ = 0;
    int frames_ = 0;
    int failures_ = 0;
    int written_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    QGuiApplication application(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screens");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        return 1;
    }

    GeneralFixture fixture;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(":/qt/qml"));
    engine.rootContext()->setContextProperty(QStringLiteral("fixtureApp"), fixture.app());
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Tandrel.Ui
Window {
    visible: true
    GeneralTransferScreen { app: fixtureApp }
}
)",
                      QUrl(QStringLiteral("qrc:/screens/Main.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }

    const auto openText = [](tandrel::ui::GeneralTransferApp& app) { app.choose(3); };
    const auto openAddress = [](tandrel::ui::GeneralTransferApp& app) { app.enterAddress(); };
    const std::vector<Scene> scenes = {
        {"home-starting", "starting", 0, {}},
        {"home-devices", "devices", 0, {}},
        {"home-permission", "permission", 0, {}},
        {"home-failed-with-devices", "failedWithDevices", 0, {}},
        {"home-selection", "selection", 0, {}},
        {"home-busy", "busy", 0, {}},
        {"home-unavailable", "unavailable", 0, {}},
        {"home-jobs", "jobs", 0, {}},
        {"home-hints", "hints", 0, {}},
        {"home-long-name", "longName", 0, {}},
        {"home-jobs-end", "jobs", 0, {}, true},
        {"home-many-end", "manyItems", 0, {}, true},
        {"home-changed-item-end", "changedItem", 0, {}, true},
        {"history", "history", 1, {}},
        {"history-end", "history", 1, {}, true},
        {"history-empty", "devices", 1, {}},
        {"settings", "settings", 2, {}},
        {"settings-empty", "stopped", 2, {}},
        {"dialog-identity", "identity", 0, {}},
        {"dialog-consent", "consent", 0, {}},
        {"dialog-both", "both", 0, {}},
        {"dialog-preview", "preview", 0, {}},
        {"dialog-preview-link", "previewLink", 0, {}},
        {"dialog-preview-truncated", "previewTruncated", 0, {}},
        {"dialog-preview-long", "previewLong", 0, {}},
        {"dialog-text", "devices", 0, openText},
        {"dialog-address", "devices", 0, openAddress},
    };
    // The app's minimum window first, then a phone's width and both sides of the breakpoint.
    Shooter shooter(*window, fixture, scenes, {{360, 560}, {390, 1800}, {759, 1500}, {760, 1500}}, folder);
    shooter.start();
    application.exec();
    std::printf("%d screenshots in %s\n", shooter.written(), qPrintable(folder));
    return shooter.failures() == 0 ? 0 : 1;
}
