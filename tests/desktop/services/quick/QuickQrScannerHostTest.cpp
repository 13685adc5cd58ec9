// Core and test-support headers before Qt's: Qt's keyword macros would break them.
#include "device/ConnectionTarget.h"
#include "support/TemporaryHome.h"

#include "desktop/services/DesktopQrPlatform.h"
#include "desktop/services/FakeQrCamera.h"
#include "desktop/services/IosQrCode.h"
#include "desktop/services/MultimediaQrCamera.h"
#include "desktop/services/QrScanner.h"
#include "desktop/services/QrScannerController.h"
#include "desktop/services/QuickQrScannerHost.h"

#include "support/PumpUntil.h"
#include "support/GuiApp.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QPointer>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Tandrel_UiPlugin)

namespace tandrel::ios::testing {
namespace {

// The offscreen application of the test program, ended with the tests.
QGuiApplication& guiApplication() {
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    return ui::test::guiApp();
}

// The desktop picker's part that a user plays: the file they chose, or nothing.
class ChosenFilePicker final : public QrImagePicker {
public:
    void present(std::function<void(Results)> onFinished) override {
        ++opened;
        Results results;
        if (!path.isEmpty()) {
            results.push_back(std::make_shared<PickedImageFile>(path));
        }
        onFinished(std::move(results));
    }
    void dismiss(std::function<void()> completion) override { completion(); }

    QString path;
    int opened = 0;
};

class QuickQrScannerHostTest : public ::testing::Test {
protected:
    QuickQrScannerHostTest() {
        window.resize(390, 844);
        window.show();
    }

    // The app's own camera layer unless a test gives another.
    QrScanner scanner() {
        return QrScanner(QrScannerPlatform{host, camera, picker, [this] { ++settings; }});
    }

    void open() {
        scanner().present(
            [this](const std::string& text) {
                // Handed over only once the scanner is off the window.
                screenGoneAtPayload = host->screen() == nullptr;
                payloads.push_back(text);
            },
            [this](const std::string& error) { errors.push_back(error); });
    }

    QQuickItem* control(const char* name) {
        return host->screen() == nullptr ? nullptr : host->screen()->findChild<QQuickItem*>(QString::fromUtf8(name));
    }

    void tap(const char* name) {
        QQuickItem* button = control(name);
        ASSERT_NE(button, nullptr) << name;
        QMetaObject::invokeMethod(button, "clicked");
    }

    QString writeQrPicture(const std::string& text) {
        const QString path = QString::fromStdString((home.root() / "qr.png").string());
        const std::vector<std::uint8_t> png = encodeIosQr(text);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(png.data()), static_cast<qint64>(png.size()));
        return path;
    }

    tandrel::testing::TemporaryHome home;
    // Before the window, which needs the application.
    QGuiApplication& application = guiApplication();
    QQuickView window;
    std::shared_ptr<QuickQrScannerHost> host = std::make_shared<QuickQrScannerHost>();
    std::shared_ptr<ChosenFilePicker> picker = std::make_shared<ChosenFilePicker>();
    std::shared_ptr<QrCamera> camera = std::make_shared<MultimediaQrCamera>();
    std::vector<std::string> payloads;
    std::vector<std::string> errors;
    bool screenGoneAtPayload = false;
    int settings = 0;
};

TEST_F(QuickQrScannerHostTest, WithoutACameraTheRealCameraLayerLeadsToThePicturePath) {
    if (!QMediaDevices::videoInputs().isEmpty()) {
        GTEST_SKIP() << "this machine has a camera";
    }
    EXPECT_EQ(MultimediaQrCamera().defaultDevice(), nullptr);
    const std::string link =
        "tandrel://pair?v=1&h=192.168.1.5&p=8080&s=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8&n=Mac%20mini";
    host->setWindow(&window);
    ::testing::internal::CaptureStdout();
    open();
    ASSERT_NE(host->screen(), nullptr);
    EXPECT_EQ(host->screen()->parentItem(), window.contentItem());
    EXPECT_EQ(host->screen()->size(), QSizeF(390, 844));
    EXPECT_FALSE(host->canPresent());
    // No camera on a desktop: the scanner says so and offers the picture instead.
    ASSERT_TRUE(pumpUntil([&] {
        return control("message") != nullptr &&
               control("message")->property("text").toString().toStdString() == QrScannerController::kNoCamera;
    }));
    EXPECT_FALSE(control("settingsButton")->isVisible());
    // Nor a black frame for a camera there is not: the message stands right under the heading.
    EXPECT_FALSE(control("camera")->isVisible());
    EXPECT_LT(control("message")->y(), control("heading")->y() + control("heading")->height() + 40);

    // A second scanner cannot open over the first.
    std::vector<std::string> secondErrors;
    scanner().present([](const std::string&) {}, [&](const std::string& error) { secondErrors.push_back(error); });
    EXPECT_EQ(secondErrors, std::vector<std::string>{QrScanner::kCannotPresent});

    picker->path = writeQrPicture(link);
    tap("chooseButton");
    ASSERT_TRUE(pumpUntil([&] { return !payloads.empty(); }));
    EXPECT_EQ(payloads, std::vector<std::string>{link});
    EXPECT_TRUE(screenGoneAtPayload);
    EXPECT_NO_THROW(device::ConnectionTarget::parse(payloads.front()));
    EXPECT_EQ(host->screen(), nullptr);
    EXPECT_TRUE(host->canPresent());
    EXPECT_TRUE(errors.empty());
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("TANDREL_QR_CAMERA_UNAVAILABLE\n", 0), 0u) << printed;
}

TEST_F(QuickQrScannerHostTest, TheCameraPictureGoesToTheScreenAndStopsInTheBackgroundAndOnClosing) {
    const auto recording = std::make_shared<FakeQrCamera>();
    camera = recording;
    FakeQrSession& session = *recording->session;
    host->setWindow(&window);
    open();
    ASSERT_TRUE(
        pumpUntil([&] { return control("cameraPicture") != nullptr && control("cameraPicture")->isVisible(); }));
    EXPECT_TRUE(session.running);
    // The screen's own sink shows the camera, in the camera frame, filling it.
    auto* sink = control("cameraPicture")->property("videoSink").value<QVideoSink*>();
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(session.previews, std::vector<QVideoSink*>{sink});
    EXPECT_EQ(control("cameraPicture")->size(), control("camera")->size());

    // A hidden window is in the background: the camera stops until the window is back in front.
    window.hide();
    ASSERT_TRUE(pumpUntil([&] { return !session.running; }));
    EXPECT_FALSE(control("cameraPicture")->isVisible());
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return session.running.load() && control("cameraPicture")->isVisible(); }));
    EXPECT_EQ(session.previews, (std::vector<QVideoSink*>{sink, sink}));

    QPointer<QQuickItem> screen = host->screen();
    tap("cancelButton");
    ASSERT_TRUE(pumpUntil([&] { return screen == nullptr && !session.running; }));
    // The sink was taken back before its screen went.
    EXPECT_EQ(session.previews.back(), nullptr);
    EXPECT_TRUE(payloads.empty());
}

TEST_F(QuickQrScannerHostTest, APictureWithoutACodeKeepsTheScannerAndCancelCloses) {
    host->setWindow(&window);
    open();
    ASSERT_NE(host->screen(), nullptr);
    QFile noise(QString::fromStdString((home.root() / "not-a-qr.png").string()));
    ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
    noise.write("not a picture");
    noise.close();
    picker->path = noise.fileName();
    tap("chooseButton");
    ASSERT_TRUE(pumpUntil([&] {
        return control("message")->property("text").toString().toStdString() == QrScannerController::kNoCodeInPicture;
    }));

    // The window grows: the buttons stay at its bottom.
    const qreal before = control("chooseButton")->y();
    window.resize(390, 944);
    EXPECT_TRUE(pumpUntil([&] { return control("chooseButton")->y() == before + 100; }));
    EXPECT_EQ(host->screen()->height(), 944);

    QPointer<QQuickItem> screen = host->screen();
    tap("cancelButton");
    ASSERT_TRUE(pumpUntil([&] { return screen == nullptr; }));
    EXPECT_TRUE(payloads.empty());
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(host->canPresent());
}

TEST_F(QuickQrScannerHostTest, NothingIsPresentedWithoutAWindow) {
    EXPECT_FALSE(host->canPresent());
    open();
    EXPECT_EQ(errors, std::vector<std::string>{QrScanner::kCannotPresent});
    EXPECT_EQ(host->screen(), nullptr);
    EXPECT_EQ(picker->opened, 0);
}

} // namespace
} // namespace tandrel::ios::testing
