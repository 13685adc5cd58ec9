// Renders the window's root as the app shows it, in both modes and with the shell's own dialogs
// (the connection QR code and a pairing link from outside, alone and over the screens' dialogs),
// into PNGs for review: tandrel_shell_screenshots <output directory>. Run it under Xvfb with the
// real renderer (render.sh), not the software one.

#include "desktop/shell/qml/ShellFixture.h"
#include "support/QuickScreenshots.h"
#include "support/TemporaryHome.h"

#include "ui/computer/TransferRoot.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(Tandrel_UiPlugin)

namespace {

using tandrel::ios::testing::ShellFixture;
using tandrel::testing::findItem;
using tandrel::testing::settle;

// Runs the event loop until `done` holds, for at most a few seconds.
bool settleUntil(const std::function<bool()>& done) {
    // Each round gives the event loop 20 ms, and the condition is tested before the first one, so
    // a state already reached costs no wait.
    const QDeadlineTimer deadline(5'000);
    while (!done() && !deadline.hasExpired()) {
        settle(20);
    }
    // Asked once more, so the result is right whichever of the two conditions ended the loop.
    return done();
}

// One picture per window size. An empty act means the root is shown as it first appears.
struct Scene {
    const char* name;
    bool legacy;
    // What the user did once the root shows, for example opening a dialog.
    std::function<void(ShellFixture&, QQuickItem& root)> act;
};

// The names in both links are percent-encoded UTF-8, so the links themselves are plain ASCII and
// QString::fromLatin1 loses nothing.
const char* const kLink =
    "tandrel://connect?v=2&h=192.168.1.20&p=47000&n=%C4%B0pek%E2%80%99in%20%C3%A7al%C4%B1%C5%9Fma%20ma%C4%9Fas%C4%B1";
const char* const kPair =
    "tandrel://pair?v=1&h=192.168.1.20&p=47000&s=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "&n=%C3%87al%C4%B1%C5%9Fma%20odas%C4%B1ndaki%20bilgisayar%C4%B1m%20%C3%BC%C3%A7%C3%BCnc%C3%BC%20kat";

// Waits for the image rather than for a fixed time, and ends the program if it does not come, so
// no picture of a dialog without its code is saved.
void showQr(ShellFixture& shell) {
    shell.showLink(QString::fromLatin1(kLink));
    if (!settleUntil([&] { return shell.qrDialog()->property("hasImage").toBool(); })) {
        std::fputs("the QR code was not made\n", stderr);
        std::exit(1);
    }
}

// Works only in a scene with legacy set, where the computer screen exists. The help is opened on
// the TransferRoot found below that screen, without simulating a click.
void openHelp(QQuickItem& root) {
    QQuickItem* screen = findItem(&root, QStringLiteral("computerScreen"));
    auto* transfer = screen == nullptr ? nullptr : screen->findChild<tandrel::ui::TransferRoot*>();
    if (transfer == nullptr) {
        std::fputs("no computer screen\n", stderr);
        std::exit(1);
    }
    transfer->openHelp();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: tandrel_shell_screenshots <output directory>\n", stderr);
        return 2;
    }
    // Constructed before the application object, so it is in place for the whole run and torn down
    // last.
    const tandrel::testing::TemporaryHome home;
    // Has to be set before any Qt Quick Controls are loaded; a fixed style keeps the pictures
    // independent of the desktop's own.
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    QGuiApplication application(argc, argv);
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);

    // Declared before the engine and the window, so it is destroyed after them and outlives the
    // QML that refers to it.
    ShellFixture shell;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(":/qt/qml"));
    QQuickWindow window;
    window.setColor(Qt::white);
    window.show();

    const std::vector<Scene> scenes = {
        {"general", false, {}},
        {"qr-dialog", false, [](ShellFixture& s, QQuickItem&) { showQr(s); }},
        {"outside-pairing", false, [](ShellFixture& s, QQuickItem&) { s.route(QString::fromLatin1(kPair)); }},
        {"outside-over-text-dialog", false,
         [](ShellFixture& s, QQuickItem&) {
             qobject_cast<tandrel::ui::GeneralTransferApp*>(s.general())->choose(3);
             // Lets the first dialog open before the link arrives, so that the pairing prompt
             // comes up over it.
             settle();
             s.route(QString::fromLatin1(kPair));
         }},
        {"computer", true, {}},
        {"computer-qr-dialog", true, [](ShellFixture& s, QQuickItem&) { showQr(s); }},
        {"computer-outside-pairing", true, [](ShellFixture& s, QQuickItem&) { s.route(QString::fromLatin1(kPair)); }},
        {"computer-outside-over-help", true,
         [](ShellFixture& s, QQuickItem& root) {
             openHelp(root);
             settle();
             s.route(QString::fromLatin1(kPair));
         }},
    };
    // The app's minimum window, a phone's width, both sides of the general screen's breakpoint,
    // and a taller window.
    for (const QSize size : {QSize(360, 560), QSize(390, 560), QSize(759, 560), QSize(760, 560), QSize(390, 844)}) {
        // Five sizes by eight scenes give 40 pictures. The root is built anew for each, so no QML
        // state passes from one scene to the next.
        for (const Scene& scene : scenes) {
            window.resize(size);
            // The reset comes first because it turns legacy off again; the scene's mode is written
            // after it and before the root is made.
            shell.reset();
            shell.setProperty("legacy", scene.legacy);
            QQmlComponent component(&engine);
            component.setData("import Tandrel.Ui\nRootView { anchors.fill: parent }\n", QUrl());
            // The root property is given at creation, so the bindings find the shell when they are
            // first evaluated.
            std::unique_ptr<QObject> made(component.createWithInitialProperties(
                {{QStringLiteral("root"), QVariant::fromValue<QObject*>(&shell)}}));
            // Null both when the QML could not be created and when its top object is not an item.
            auto* root = qobject_cast<QQuickItem*>(made.get());
            if (root == nullptr) {
                std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
                return 1;
            }
            // This sets only the visual parent, which the anchors need for a size; ownership stays
            // with made, which deletes the root at the end of the round.
            root->setParentItem(window.contentItem());
            settle(100);
            if (scene.act) {
                // Runs after the root has settled, since some scenes look up items in it.
                scene.act(shell, *root);
            }
            settle();
            // For the first size and scene the name is shell-360x560-general.png, so no picture
            // overwrites another.
            const QString path = QStringLiteral("%1/shell-%2x%3-%4.png")
                                     .arg(outDir)
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(QLatin1String(scene.name));
            if (!window.grabWindow().save(path)) {
                std::fprintf(stderr, "could not save %s\n", qPrintable(path));
                return 1;
            }
            std::printf("%s\n", qPrintable(path));
        }
    }
    shell.reset();
    settle(100);
    return 0;
}
