// Renders every tab and dialog of the general screen from canned states, at a phone's width and
// on both sides of the wide-layout breakpoint, into PNG files for review. Run it through
// scripts/screenshots, which starts a virtual X server and the real renderer.

#include "general/GeneralFixture.h"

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

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(Tandrel_UiPlugin)

namespace {

// One picture to take. The name ends up in the file name, so two scenes with the same name would
// overwrite each other.
struct Scene {
    const char* name;
    const char* state;
    // Index handed to selectTab(); the scenes below use 0 for home, 1 for history and 2 for
    // settings.
    int tab;
    // Opens what the scene shows beyond the state: an entry dialog.
    std::function<void(tandrel::ui::GeneralTransferApp&)> open;
};

struct Size {
    int width;
    int height;
};

// Lets the window lay out, run its bindings and draw a few frames.
void settle(QQuickWindow& window) {
    // Each pass ends at the next swapped frame or after 500 ms, whichever comes first. A window
    // that stops drawing therefore costs about 3 s for the six passes instead of hanging the run.
    for (int i = 0; i < 6; ++i) {
        QEventLoop loop;
        QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        // Asks for a frame even when nothing changed; an idle scene would otherwise swap none and
        // sit out each timeout.
        window.requestUpdate();
        loop.exec();
    }
}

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
    // Has to be set before create(), because the inline QML looks up fixtureApp as soon as its
    // bindings run.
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
    // Declared after the fixture and the engine, so it is destroyed before them, while the objects
    // its bindings read still exist.
    std::unique_ptr<QObject> root(component.create());
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    // Null as well when the QML failed to compile or create, in which case errorString() holds the
    // reason.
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
        {"history", "history", 1, {}},
        {"history-empty", "devices", 1, {}},
        {"settings", "settings", 2, {}},
        {"settings-empty", "stopped", 2, {}},
        {"dialog-identity", "identity", 0, {}},
        {"dialog-consent", "consent", 0, {}},
        {"dialog-both", "both", 0, {}},
        {"dialog-preview", "preview", 0, {}},
        {"dialog-preview-link", "previewLink", 0, {}},
        {"dialog-preview-truncated", "previewTruncated", 0, {}},
        {"dialog-text", "devices", 0, openText},
        {"dialog-address", "devices", 0, openAddress},
    };
    // 759 and 760 differ by a single pixel so that the pair shows the narrow and the wide layout
    // right at the breakpoint.
    const std::vector<Size> sizes = {{390, 844}, {759, 1500}, {760, 1500}};
    int written = 0;
    for (const auto& size : sizes) {
        window->resize(size.width, size.height);
        for (const auto& scene : scenes) {
            // One fixture and one window serve all the pictures, so each scene starts from a reset
            // to keep the previous state or dialog out of it.
            fixture.reset();
            fixture.load(QString::fromLatin1(scene.state));
            fixture.app()->selectTab(scene.tab);
            if (scene.open) {
                scene.open(*fixture.app());
            }
            settle(*window);
            // Width 390 and scene "history" give general-390-history.png. The height is left out,
            // so two sizes of equal width would write to the same files.
            const QString file =
                QStringLiteral("%1/general-%2-%3.png").arg(folder).arg(size.width).arg(QLatin1String(scene.name));
            if (!window->grabWindow().save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                // The first failed write ends the run; pictures already written stay in the
                // folder.
                return 1;
            }
            // A full run reaches 66: 22 scenes at 3 sizes.
            ++written;
        }
    }
    std::printf("%d screenshots in %s\n", written, qPrintable(folder));
    return 0;
}
