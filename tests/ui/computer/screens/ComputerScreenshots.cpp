// Renders every computer-mode screen from the canned snapshots, the three dialogs, the tabs and
// the QR scanner into PNGs for review: tandrel_computer_screenshots <output directory>. The
// screens are drawn through the window's root, under its way back to the general screen, as the
// app shows them. Run it under Xvfb with the real renderer (render.sh), not the software one.

#include "desktop/shell/qml/ShellFixture.h"
#include "support/QuickScreenshots.h"
#include "support/TemporaryHome.h"
#include "ui/computer/ComputerStates.h"

#include "desktop/services/DesktopQrPlatform.h"
#include "desktop/services/IosQrCode.h"
#include "desktop/services/MultimediaQrCamera.h"
#include "desktop/services/QrScanner.h"
#include "desktop/services/QrScannerController.h"
#include "desktop/services/QuickQrScannerHost.h"
#include "ui/computer/TransferApp.h"
#include "ui/computer/TransferRoot.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

// Pulls the statically linked plugin into the program; without it the import of Tandrel.Ui in
// scene() would not resolve.
Q_IMPORT_QML_PLUGIN(Tandrel_UiPlugin)

namespace {

using namespace tandrel;

using tandrel::testing::findItem;
using tandrel::testing::settle;

// A camera that shows one landscape picture of a QR code on a desk, to see the picture fill the
// scanner's frame.
class PictureCamera final : public ios::QrCamera {
public:
    ios::CameraAuthorization authorizationStatus() override { return ios::CameraAuthorization::AUTHORIZED; }
    // Answers on the spot, before the call returns, so no permission prompt stands between the
    // scanner and its picture.
    void requestAccess(std::function<void(bool)> onAnswer) override { onAnswer(true); }
    std::unique_ptr<ios::QrCaptureSession> defaultDevice() override { return std::make_unique<Session>(); }

private:
    // Drops both handlers, so it never reports a code or a failure: the scanner stays open for as
    // long as pictures of it are taken.
    class Session final : public ios::QrCaptureSession {
    public:
        void configure(CodesHandler, FailureHandler) override {}
        void startRunning() override {}
        void stopRunning() override {}
        // Draws the picture when a sink arrives and pushes it as a single frame. The code sits in
        // the centre: (1280 - 400) / 2 = 440 from the left and (720 - 400) / 2 = 160 from the top.
        void setPreview(QVideoSink* sink) override {
            if (sink == nullptr) {
                return;
            }
            QImage picture(1280, 720, QImage::Format_ARGB32);
            picture.fill(QColor(120, 110, 95));
            const auto png = ios::encodeIosQr("tandrel://connect?v=2&h=10.0.0.5&p=4000&n=Tablet");
            QPainter painter(&picture);
            painter.drawImage(QRect(440, 160, 400, 400), QImage::fromData(png.data(), static_cast<int>(png.size())));
            // The painter has to finish with the image before its pixels are read below.
            painter.end();
            // ARGB32 keeps a pixel as one 32-bit value, which lies in memory as blue, green, red,
            // alpha on a little-endian machine. That is the byte order of BGRA8888, so the rows
            // can be copied without conversion.
            QVideoFrame frame(QVideoFrameFormat(picture.size(), QVideoFrameFormat::Format_BGRA8888));
            frame.map(QVideoFrame::WriteOnly);
            for (int y = 0; y < picture.height(); ++y) {
                // Copied row by row because the frame may pad its lines: a row holds 1280 * 4 =
                // 5120 bytes of pixels, while bytesPerLine(0) may be larger. One copy of the whole
                // block would then slant the picture.
                std::memcpy(frame.bits(0) + static_cast<qsizetype>(y) * frame.bytesPerLine(0), picture.constScanLine(y),
                            static_cast<std::size_t>(picture.width()) * 4);
            }
            // The pixels can be written only while the frame is mapped; unmapping ends the write
            // before the sink gets the frame.
            frame.unmap();
            sink->setVideoFrame(frame);
        }
    };
};

// Keeps one engine, one window and one shell for all scenes and makes only the root item anew.
// Whatever was published or resized stays until a later call replaces it. A picture that cannot be
// made ends the process with 1, so a finished run has no gaps.
class Renderer {
public:
    Renderer(QString outDir) : outDir_(std::move(outDir)) {
        engine_.addImportPath(QStringLiteral(":/qt/qml"));
        window_.resize(390, 844);
        window_.setColor(Qt::white);
        window_.show();
        // Selects the computer mode, which scene() depends on: it gives up when the root holds no
        // item named computerScreen.
        shell_.setProperty("legacy", true);
    }

    // One scene: a fresh root in the computer mode (so the screen's tab and dialogs start
    // afresh), a snapshot, what the user did, then the picture.
    void scene(const QString& name, const ui::TransferUiState& state,
               const std::function<void(ui::TransferRoot&, QQuickItem&)>& act = {},
               device::DiscoveryStatus discovery = device::DiscoveryStatus::STOPPED, QSize size = QSize(390, 844)) {
        // A size given to setSize wins over the scene's own: in the 360 by 560 pass even the
        // "wide" scene, which asks for 1000 by 700, is drawn at 360 by 560.
        window_.resize(size_.value_or(size));
        app().publish(state);
        app().publishDiscovery(discovery);
        // Both snapshots are published and their queued events delivered before the root exists,
        // so it is built on this scene's state and not on the one before.
        QCoreApplication::processEvents();
        QQmlComponent component(&engine_);
        component.setData("import Tandrel.Ui\nRootView { anchors.fill: parent }\n", QUrl());
        // Owns the root for this scene only. The parent item set below is the visual parent, not
        // the owner, so the root leaves the window when the function returns and the next scene
        // finds it bare.
        std::unique_ptr<QObject> made(
            component.createWithInitialProperties({{QStringLiteral("root"), QVariant::fromValue<QObject*>(&shell_)}}));
        auto* root = qobject_cast<QQuickItem*>(made.get());
        if (root == nullptr) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            std::exit(1);
        }
        // The root fills its parent, which it gets only here, so its layout can settle only after
        // this line.
        root->setParentItem(window_.contentItem());
        settle(100);
        QQuickItem* screen = findItem(root, QStringLiteral("computerScreen"));
        if (screen == nullptr) {
            std::fputs("no computer screen\n", stderr);
            std::exit(1);
        }
        // Runs after the first layout because it works on live items; an empty function leaves the
        // screen as the snapshot made it.
        if (act) {
            act(*screen->findChild<ui::TransferRoot*>(), *screen);
        }
        save(name);
    }

    // Grabs the window as it stands after settling and writes it under the output directory. In
    // the 759 by 844 pass the scene "history" becomes 759x844-history.png; in the first pass it is
    // plain history.png.
    void save(const QString& name) {
        settle();
        const QImage image = window_.grabWindow();
        const QString path = outDir_ + QLatin1Char('/') + prefix_ + name + QStringLiteral(".png");
        if (image.isNull() || !image.save(path)) {
            std::fprintf(stderr, "could not save %s\n", qPrintable(path));
            std::exit(1);
        }
        std::printf("%s\n", qPrintable(path));
    }

    QQuickWindow& window() { return window_; }
    // Every scene from now on at this size, its file named after it; none: each scene's own.
    void setSize(std::optional<QSize> size) {
        size_ = size;
        prefix_ = size ? QStringLiteral("%1x%2-").arg(size->width()).arg(size->height()) : QString();
    }

private:
    QString outDir_;
    std::optional<QSize> size_;
    QString prefix_;
    ui::TransferApp& app() { return *qobject_cast<ui::TransferApp*>(shell_.computer()); }

    QQmlEngine engine_;
    QQuickWindow window_;
    ios::testing::ShellFixture shell_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: tandrel_computer_screenshots <output directory>\n", stderr);
        return 2;
    }
    const tandrel::testing::TemporaryHome home;
    // Set before any QML is loaded, since Qt Quick Controls chooses its style once. A fixed style
    // keeps the pictures independent of the desktop they are made on.
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    QGuiApplication application(argc, argv);
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    Renderer renderer(outDir);

    // The lookups by name below use at(), which throws on a missing key, so a renamed snapshot
    // stops the run instead of dropping a picture unnoticed.
    const auto states = ui::test::computerStates();
    const ui::TransferUiState paired = states.at("selection");
    using Root = ui::TransferRoot;
    // Each scene at its own size, then all of them in the app's minimum window and on both sides
    // of the general screen's breakpoint.
    for (const std::optional<QSize> size :
         {std::optional<QSize>(), std::optional<QSize>(QSize(360, 560)), std::optional<QSize>(QSize(759, 844)),
          std::optional<QSize>(QSize(760, 844))}) {
        renderer.setSize(size);
        for (const auto& [name, state] : states) {
            renderer.scene(QString::fromStdString(name), state);
        }
        // Scrolled to the end in a short window: the action area stays whole under the body.
        renderer.scene(
            QStringLiteral("sending-scrolled"), states.at("sending-error"),
            [](Root&, QQuickItem& screen) {
                auto* progress = screen.findChild<QQuickItem*>(QStringLiteral("progressScreen"));
                auto* body = progress->findChild<QQuickItem*>(QStringLiteral("screenBody"));
                // The end of the scroll is the content height less the visible height: 900 in a
                // body of 500 gives 400. A body taller than its content would give a negative
                // position and push the content down, hence the floor of 0.
                body->setProperty("contentY",
                                  std::max(0.0, body->property("contentHeight").toDouble() - body->height()));
            },
            device::DiscoveryStatus::STOPPED, QSize(390, 600));
        renderer.scene(QStringLiteral("help-dialog"), paired, [](Root& root, QQuickItem&) { root.openHelp(); });
        renderer.scene(QStringLiteral("pairing-dialog"), states.at("connection"), [](Root& root, QQuickItem& screen) {
            root.openPairing();
            // Gives the dialog time to appear before its field is looked up by name.
            settle();
            auto* field = screen.findChild<QQuickItem*>(QStringLiteral("linkField"));
            if (field == nullptr) {
                std::fputs("no link field\n", stderr);
                std::exit(1);
            }
            // The field is known here only as a QQuickItem, so insert is called by name through
            // the meta-object. The argument types must match those of the method, or the call does
            // not take place.
            QMetaObject::invokeMethod(
                field, "insert", Q_ARG(int, 0),
                Q_ARG(QString, QStringLiteral("tandrel://pair?v=1&h=192.168.1.24&p=52100&n=%C3%87al"
                                              "%C4%B1%C5%9Fma&k=Q2hhQ2hhMjAtUG9seTEzMDUga2V5IDMy")));
        });
        renderer.scene(QStringLiteral("pairing-dialog-empty"), states.at("connection"),
                       [](Root& root, QQuickItem&) { root.openPairing(); });
        renderer.scene(QStringLiteral("history"), paired,
                       [](Root& root, QQuickItem&) { root.selectTab(ui::AppTab::HISTORY); });
        renderer.scene(QStringLiteral("history-empty"), ui::TransferUiState{},
                       [](Root& root, QQuickItem&) { root.selectTab(ui::AppTab::HISTORY); });
        renderer.scene(QStringLiteral("settings"), paired,
                       [](Root& root, QQuickItem&) { root.selectTab(ui::AppTab::SETTINGS); });
        renderer.scene(QStringLiteral("settings-busy"), states.at("sending"),
                       [](Root& root, QQuickItem&) { root.selectTab(ui::AppTab::SETTINGS); });
        renderer.scene(QStringLiteral("discovery-denied"), paired, {}, device::DiscoveryStatus::PERMISSION_DENIED);
        renderer.scene(QStringLiteral("discovery-no-network"), states.at("connection"), {},
                       device::DiscoveryStatus::NETWORK_UNAVAILABLE);
        renderer.scene(QStringLiteral("wide"), paired, {}, device::DiscoveryStatus::STOPPED, QSize(1000, 700));
    }
    // Without this the scanner files would still carry the 760x844- prefix of the last pass.
    renderer.setSize(std::nullopt);

    // The scanner over the window, as the app shows it with the real camera layer: on a machine
    // without a camera, the picture path.
    renderer.window().resize(390, 844);
    auto host = std::make_shared<ios::QuickQrScannerHost>();
    // The host gets its window before the first present(), as it is the window that the scanner is
    // laid over.
    host->setWindow(&renderer.window());
    const ios::QrScanner scanner(ios::QrScannerPlatform{
        host, std::make_shared<ios::MultimediaQrCamera>(), std::make_shared<ios::FileDialogImagePicker>(), {}});
    // The callbacks do nothing: the pictures need the scanner on screen, not its result.
    scanner.present([](const std::string&) {}, [](const std::string&) {});
    renderer.save(QStringLiteral("scanner"));
    // The scanner stays open from here on while the window changes size, so each picture shows the
    // same instance laid out again.
    renderer.window().resize(390, 520);
    renderer.save(QStringLiteral("scanner-short"));
    renderer.window().resize(360, 560);
    renderer.save(QStringLiteral("scanner-360x560"));
    renderer.window().resize(759, 700);
    renderer.save(QStringLiteral("scanner-759x700"));
    renderer.window().resize(760, 700);
    renderer.save(QStringLiteral("scanner-760x700"));
    renderer.window().resize(1280, 800);
    renderer.save(QStringLiteral("scanner-1280x800"));

    // With a camera: its picture fills the black frame, cropped to it.
    host->dismiss(*host->screen()->property("scanner").value<ios::QrScannerController*>(), {});
    settle(50);
    const ios::QrScanner withCamera(ios::QrScannerPlatform{
        host, std::make_shared<PictureCamera>(), std::make_shared<ios::FileDialogImagePicker>(), {}});
    withCamera.present([](const std::string&) {}, [](const std::string&) {});
    for (const QSize size : {QSize(360, 560), QSize(390, 844), QSize(759, 700), QSize(760, 700)}) {
        renderer.window().resize(size);
        renderer.save(QStringLiteral("scanner-camera-%1x%2").arg(size.width()).arg(size.height()));
    }
    return 0;
}
