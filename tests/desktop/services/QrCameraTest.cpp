/*
 * Tests reading QR codes from camera frames, from single pictures up to the whole scanner. Drawn
 * scenes are turned into video frames of several pixel formats and given to the decoder, to the
 * frame reader, or to a fake camera session behind the scanner controller. The fake's camera calls
 * run on a queue, so tests pump the event loop until a state is reached before they check it. The
 * session's call log and the captured marker lines show the order of starts, stops and failures.
 */
#include "desktop/computer/ComputerModeFixture.h"

#include "desktop/services/FakeQrCamera.h"
#include "desktop/services/IosQrCode.h"
#include "desktop/services/MultimediaQrCamera.h"
#include "desktop/services/QrFrameReader.h"

#include <QImage>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <condition_variable>
#include <cstring>

namespace tandrel::ios::testing {
namespace {

const std::string kConnectLink = "tandrel://connect?v=2&h=10.0.0.5&p=4000&n=Tablet";
const std::string kPairLink =
    "tandrel://pair?v=1&h=192.168.1.5&p=8080&s=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8&n=Mac%20mini";
// This text decodes like the others but is no connection, which separates reading a code from
// accepting it.
const std::string kWebLink = "https://example.org/tandrel";

// A camera's view: a 640 x 480 grey-white scene with the code of `text` drawn `modulePixels`
// wide per module, turned by `degrees`; no code for an empty text.
QImage scene(const std::string& text, double modulePixels = 4, double degrees = 0) {
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(QColor(235, 235, 230));
    if (!text.empty()) {
        const auto png = encodeIosQr(text);
        const QImage code = QImage::fromData(png.data(), static_cast<int>(png.size()));
        // The encoder draws kQrModulePixels per module, so this factor brings a module to the
        // wanted width. With modulePixels 2 the code is half as wide as with 4.
        const double scale = modulePixels / kQrModulePixels;
        QPainter painter(&picture);
        // The origin moves to the centre of the picture, 320 = 640 / 2 and 240 = 480 / 2, before
        // turning and scaling. The code is then drawn from minus half its size, so it stays
        // centred at any angle and scale.
        painter.translate(320, 240);
        painter.rotate(degrees);
        painter.scale(scale, scale);
        painter.drawImage(QPointF(-code.width() / 2.0, -code.height() / 2.0), code);
    }
    return picture;
}

// The scene as a camera would deliver it in `format`.
QVideoFrame frameOf(const QImage& picture, QVideoFrameFormat::PixelFormat format) {
    QVideoFrame frame(QVideoFrameFormat(picture.size(), format));
    // EXPECT is used because GoogleTest's ASSERT macros return without a value and so do not work
    // in a function that returns a frame.
    EXPECT_TRUE(frame.map(QVideoFrame::WriteOnly));
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    // The grey value of a pixel serves as its luma in the two YUV formats.
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < picture.height(); ++y) {
        // Rows are found by the frame's own line length, which may be larger than the bytes of the
        // visible pixels because of padding.
        std::uint8_t* row = frame.bits(0) + static_cast<std::ptrdiff_t>(y) * frame.bytesPerLine(0);
        const std::uint8_t* luma = gray.constScanLine(y);
        switch (format) {
        case QVideoFrameFormat::Format_BGRA8888:
            // QImage's ARGB32 lies in memory as B, G, R, A on this little-endian machine.
            std::memcpy(row, argb.constScanLine(y), static_cast<std::size_t>(picture.width()) * 4);
            break;
        case QVideoFrameFormat::Format_NV12:
            // The first NV12 plane holds one luma byte per pixel. The colour plane has half as
            // many rows and is filled once after the loop.
            std::memcpy(row, luma, static_cast<std::size_t>(picture.width()));
            break;
        case QVideoFrameFormat::Format_YUYV:
            for (int x = 0; x < picture.width(); ++x) {
                // YUYV takes two bytes per pixel, luma first and then a colour byte. Pixel 3 fills
                // bytes 6 and 7. The colour value 128 is neutral, so the picture stays grey.
                row[2 * x] = luma[x];
                row[2 * x + 1] = 128;
            }
            break;
        default:
            ADD_FAILURE() << "no such test frame";
        }
    }
    if (format == QVideoFrameFormat::Format_NV12) {
        // Fills the interleaved colour plane with the neutral value. Left unset, it would hold
        // arbitrary colours.
        std::memset(frame.bits(1), 128, static_cast<std::size_t>(frame.mappedBytes(1)));
    }
    // Ends the write mapping, so that whoever receives the frame can map it for reading.
    frame.unmap();
    return frame;
}

TEST(QrFrameDecodingTest, FramesOfEachCameraFormatGiveTheCodeTheyShow) {
    // The expected value is the text in the code, whatever it says: the web link comes back too,
    // because decoding does not judge the text.
    const struct {
        const char* name;
        std::string text;
        double modulePixels;
        double degrees;
        std::optional<std::string> expected;
    } rows[] = {
        {"connect link", kConnectLink, 4, 0, kConnectLink},
        {"pairing link", kPairLink, 4, 0, kPairLink},
        {"no code", "", 4, 0, std::nullopt},
        {"small code, 2 pixels a module", kConnectLink, 2, 0, kConnectLink},
        {"code turned by 30 degrees", kConnectLink, 4, 30, kConnectLink},
        {"upside down", kPairLink, 4, 180, kPairLink},
        {"a text that is no connection", kWebLink, 4, 0, kWebLink},
    };
    // Seven rows in three formats give 21 frames. The trace names both the row and the format.
    for (const auto format :
         {QVideoFrameFormat::Format_BGRA8888, QVideoFrameFormat::Format_NV12, QVideoFrameFormat::Format_YUYV}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + " in " + QVideoFrameFormat::pixelFormatToString(format).toStdString());
            EXPECT_EQ(decodeQrFrame(frameOf(scene(row.text, row.modulePixels, row.degrees), format)), row.expected);
        }
    }
    // A frame without pixels holds no code and is no failure.
    EXPECT_EQ(decodeQrFrame(QVideoFrame()), std::nullopt);
}

class QrCameraTest : public ComputerModeTest {
protected:
    // Opens a scanner on the current camera and waits for the outcome of its configuration. The
    // wait ends when the preview shows or when the message is no longer the instruction, so it
    // covers success and failure alike. A test that needs a running camera must still check
    // previewShown.
    std::shared_ptr<QrScannerController> open(bool withSettings = true) {
        std::function<void()> settingsPage;
        if (withSettings) {
            settingsPage = [this] { ++settings; };
        }
        // This object ends with the function. Tests go on with the controller that the host
        // recorded.
        QrScanner scanner(QrScannerPlatform{scannerHost, camera, nullptr, settingsPage});
        scanner.present([this](const std::string& text) { payloads.push_back(text); },
                        [](const std::string&) { ADD_FAILURE() << "the scanner did not open"; });
        const auto shown = scannerHost->shown;
        // The configuration's result comes back from the camera queue.
        EXPECT_TRUE(pumpUntil([&] {
            return shown->previewShown() || shown->message().toStdString() != QrScannerController::kInstruction;
        }));
        return shown;
    }

    std::shared_ptr<FakeQrCamera> camera = std::make_shared<FakeQrCamera>();
    // Refers to the session of the camera made with the fixture, so it must be declared after
    // camera. Tests that put a new camera in place go through camera->session, since this
    // reference does not follow.
    FakeQrSession& session = *camera->session;
    std::vector<std::string> payloads;
    int settings = 0;
};

TEST_F(QrCameraTest, OnlyConnectionTextsFromFramesAreAcceptedAndEachScanHandsOnePayloadOnce) {
    // In the fourth row both web links are reported as invalid and scanning goes on. The connect
    // link then ends the scan, so the pairing link after it leaves neither payload nor marker.
    const struct {
        const char* name;
        std::vector<QImage> frames;
        std::vector<std::string> payloads;
        std::vector<std::string> markers;
    } rows[] = {
        {"a connect link in many frames",
         {scene(""), scene(kConnectLink), scene(kConnectLink), scene(kConnectLink), scene(kConnectLink)},
         {kConnectLink},
         {"TANDREL_QR_DECODED"}},
        {"a pairing link", {scene(kPairLink), scene(kPairLink)}, {kPairLink}, {"TANDREL_QR_DECODED"}},
        {"a small code turned", {scene(kConnectLink, 2, 20)}, {kConnectLink}, {"TANDREL_QR_DECODED"}},
        {"a text that is no connection, then a link",
         {scene(kWebLink), scene(kWebLink), scene(kConnectLink), scene(kPairLink)},
         {kConnectLink},
         {"TANDREL_QR_INVALID", "TANDREL_QR_INVALID", "TANDREL_QR_DECODED"}},
        {"frames without a code", {scene(""), scene("")}, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh camera for each row keeps the call log and the running state of one scan out of
        // the next. It has to be in place before open, which hands it to the scanner.
        camera = std::make_shared<FakeQrCamera>();
        payloads.clear();
        ::testing::internal::CaptureStdout();
        const auto scanner = open();
        ASSERT_TRUE(scanner->previewShown());
        for (const QImage& picture : row.frames) {
            camera->session->show(frameOf(picture, QVideoFrameFormat::Format_NV12));
            // Each frame is read before the next comes, so every one counts.
            camera->session->show(QVideoFrame());
            settle();
        }
        settle();
        EXPECT_EQ(payloads, row.payloads);
        EXPECT_EQ(splitLines(::testing::internal::GetCapturedStdout()), row.markers);
        if (!row.payloads.empty()) {
            // Accepting stopped the camera.
            EXPECT_TRUE(pumpUntil([&] { return !camera->session->running; }));
            // The log must end with the stop, so no start came after the accepted code.
            EXPECT_EQ(camera->session->calls().back(), "stop");
        } else {
            EXPECT_EQ(scanner->message().toStdString(), QrScannerController::kInstruction);
            // This scan is still open and has to be ended before the next row. The capture is
            // already over, so whatever the cancel prints is not compared.
            scanner->cancelScan();
            settle();
        }
    }
}

TEST(QrFrameReaderTest, FramesThatComeWhileOneIsReadAreDroppedButStillShown) {
    qtApplication();
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> decoded{0};
    std::vector<std::optional<std::string>> found;
    QrFrameReader reader([&](const auto& codes) { found.insert(found.end(), codes.begin(), codes.end()); },
                         [&](const QVideoFrame& frame) {
                             // Holds the decoder until the test sets the flag, which keeps the
                             // reader busy while more frames arrive. The limit of 20 seconds lets
                             // a broken test end rather than hang.
                             std::unique_lock lock(mutex);
                             released.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
                             ++decoded;
                             return decodeQrFrame(frame);
                         });
    QVideoSink preview;
    int shown = 0;
    QObject::connect(&preview, &QVideoSink::videoFrameChanged, [&] { ++shown; });
    reader.setPreview(&preview);

    // Each its own frame, as a camera delivers them.
    std::vector<QVideoFrame> frames;
    for (int i = 0; i < 8; ++i) {
        frames.push_back(frameOf(scene(kConnectLink), QVideoFrameFormat::Format_BGRA8888));
    }
    // The first frame is taken and its decoding blocks. The five that follow must be refused at
    // once, not queued.
    EXPECT_TRUE(reader.frameArrived(frames[0]));
    for (int i = 1; i < 6; ++i) {
        EXPECT_FALSE(reader.frameArrived(frames[i])) << "frame " << i << " queued behind the one being read";
    }
    {
        const std::lock_guard lock(mutex);
        // The flag is set under the mutex the decoder waits with, so the wake-up cannot be missed.
        // It stays true, so the later frame is decoded without waiting.
        release = true;
    }
    released.notify_all();
    ASSERT_TRUE(pumpUntil([&] { return !found.empty(); }));
    EXPECT_EQ(decoded.load(), 1);
    EXPECT_EQ(found, std::vector<std::optional<std::string>>{kConnectLink});
    // One frame was decoded but six were shown: the preview does not depend on the decoder being
    // free.
    EXPECT_EQ(shown, 6);
    // Free again once the frame is read; a preview taken back sees nothing more.
    reader.setPreview(nullptr);
    // The reader may still be finishing the first frame, so the call is repeated until it is
    // accepted. Refused attempts are dropped, which leaves exactly one more result to wait for.
    EXPECT_TRUE(pumpUntil([&] { return reader.frameArrived(frames[6]); }));
    EXPECT_TRUE(pumpUntil([&] { return found.size() == 2; }));
    EXPECT_EQ(shown, 6);
}

TEST_F(QrCameraTest, CameraFailuresAndRefusedAccessShowTheirTextsAndMarkers) {
    // Each row sets one of the three failures. Refused access shows the settings button if a
    // settings page was given, as in the first and last rows but not the second. The other
    // failures do not offer it.
    const struct {
        const char* name;
        std::exception_ptr configureFailure;
        std::exception_ptr startFailure;
        // Fails once it runs instead.
        std::exception_ptr runningFailure;
        bool withSettings;
        const char* message;
        bool settingsVisible;
        std::string marker;
    } rows[] = {
        {"device refused at opening",
         std::make_exception_ptr(CameraAccessDenied("camera access was refused")),
         {},
         {},
         true,
         QrScannerController::kDenied,
         true,
         "TANDREL_QR_CAMERA_DENIED"},
        {"refused where no settings page helps",
         std::make_exception_ptr(CameraAccessDenied("camera access was refused")),
         {},
         {},
         false,
         QrScannerController::kDenied,
         false,
         "TANDREL_QR_CAMERA_DENIED"},
        {"device in use",
         std::make_exception_ptr(CameraBusy("camera is in use")),
         {},
         {},
         true,
         QrScannerController::kCameraFailed,
         false,
         "TANDREL_QR_CAMERA_ERROR detail=CameraBusy"},
        {"start fails",
         {},
         std::make_exception_ptr(CameraFailed("camera could not be started")),
         {},
         true,
         QrScannerController::kCameraFailed,
         false,
         "TANDREL_QR_CAMERA_ERROR detail=CameraFailed"},
        {"fails while running",
         {},
         {},
         std::make_exception_ptr(CameraFailed("camera stopped")),
         true,
         QrScannerController::kCameraFailed,
         false,
         "TANDREL_QR_CAMERA_ERROR detail=CameraFailed"},
        {"access taken away while running",
         {},
         {},
         std::make_exception_ptr(CameraAccessDenied("camera access was refused")),
         true,
         QrScannerController::kDenied,
         true,
         "TANDREL_QR_CAMERA_DENIED"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        camera = std::make_shared<FakeQrCamera>();
        // Failures must be set before open, because opening already configures and starts the
        // camera.
        camera->session->configureFailure = row.configureFailure;
        camera->session->startFailure = row.startFailure;
        ::testing::internal::CaptureStdout();
        const auto scanner = open(row.withSettings);
        if (row.runningFailure) {
            // A failure while running makes sense only once the camera is on, and open also
            // returns after a failed configuration.
            ASSERT_TRUE(scanner->previewShown());
            // The checks below follow without pumping events, so the controller has to react
            // within this call.
            camera->session->failed(row.runningFailure);
        }
        EXPECT_EQ(scanner->message().toStdString(), row.message);
        EXPECT_EQ(scanner->settingsVisible(), row.settingsVisible);
        EXPECT_FALSE(scanner->previewShown());
        EXPECT_EQ(splitLines(::testing::internal::GetCapturedStdout()), std::vector<std::string>{row.marker});

        // Back to the front, the camera is tried again, from its configuration if that failed.
        camera->session->configureFailure = nullptr;
        camera->session->startFailure = nullptr;
        // The count is taken before the retry. A failed configuration must be repeated, which adds
        // one, while after a failed start or a failure in use the configuration still stands and
        // the count stays the same.
        const auto configures = camera->session->count("configure");
        for (const auto& [id, onActive] : scannerHost->activeObservers) {
            onActive();
        }
        ASSERT_TRUE(pumpUntil([&] { return scanner->previewShown(); }));
        EXPECT_TRUE(camera->session->running);
        EXPECT_EQ(camera->session->count("configure"), configures + (row.configureFailure ? 1 : 0));
        // The counter is put back to zero so that each row expects exactly one call.
        if (row.settingsVisible) {
            scanner->openCameraSettings();
            EXPECT_EQ(settings, 1);
            settings = 0;
        }
        scanner->cancelScan();
        settle();
    }
}

TEST_F(QrCameraTest, TheCameraStopsWhenTheScanEndsOrTheWindowGoesToTheBackground) {
    // Plays the application becoming active by calling the observers registered with the host.
    const auto activate = [&] {
        for (const auto& [id, onActive] : scannerHost->activeObservers) {
            onActive();
        }
    };
    const auto scanner = open();
    EXPECT_EQ(session.calls(), (std::vector<std::string>{"configure", "start"}));
    EXPECT_TRUE(session.running);

    scanner->enterBackground();
    // The stop runs on the camera queue, so it is awaited rather than expected at once.
    ASSERT_TRUE(pumpUntil([&] { return !session.running; }));
    EXPECT_FALSE(scanner->previewShown());
    // Going to the background pauses the scan but does not end it.
    EXPECT_FALSE(scanner->finished());
    // An application that becomes active with its window still minimised leaves the camera off.
    // The camera queue runs in order: once the stops asked for after it have run, a start would
    // have run too.
    const auto drainQueue = [&](long stops) {
        // The argument is the total number of stops to wait for, not how many more.
        ASSERT_TRUE(pumpUntil([&] { return session.count("stop") == stops; }));
        settle();
    };
    auto stops = session.count("stop");
    activate();
    // The window is already in the background. This second call serves to queue a stop behind
    // anything activate may have queued, so that the unchanged start count below is proof.
    scanner->enterBackground();
    drainQueue(stops + 1);
    EXPECT_EQ(session.count("start"), 1);
    scanner->enterForeground();
    ASSERT_TRUE(pumpUntil([&] { return scanner->previewShown(); }));
    EXPECT_TRUE(session.running);

    // Back to the background while the camera is starting: it ends stopped, with no picture.
    stops = session.count("stop");
    scanner->enterBackground();
    scanner->enterForeground();
    scanner->enterBackground();
    // Both calls to enterBackground add a stop. Waiting for only one would allow the checks to run
    // while the camera is still being switched.
    drainQueue(stops + 2);
    EXPECT_FALSE(session.running);
    EXPECT_FALSE(scanner->previewShown());
    EXPECT_EQ(session.calls().back(), "stop");
    scanner->enterForeground();
    ASSERT_TRUE(pumpUntil([&] { return scanner->previewShown(); }));

    scanner->cancelScan();
    ASSERT_TRUE(pumpUntil([&] { return !session.running; }));
    EXPECT_EQ(session.calls().back(), "stop");
    // Nothing starts it again once the scan is over.
    const auto starts = session.count("start");
    // Every event that restarted the camera earlier is tried again after the cancel, and the start
    // count must not move.
    scanner->enterBackground();
    scanner->enterForeground();
    activate();
    settle();
    EXPECT_EQ(session.count("start"), starts);
    EXPECT_FALSE(session.running);
    EXPECT_TRUE(payloads.empty());
}

// The window leaves and comes back while a start is still on the camera queue: the stop it
// queued runs after that start, and the camera must run again rather than show a frozen picture.
TEST_F(QrCameraTest, AWindowBackInFrontBeforeTheCameraStartedEndsWithTheCameraRunning) {
    const auto scanner = open();
    scanner->enterBackground();
    ASSERT_TRUE(pumpUntil([&] { return !session.running; }));
    // Counted after the first stop has run, so exactly one more is expected, from the middle call
    // below.
    const auto stops = session.count("stop");

    // No event runs between these calls, so the start's answer comes after all three.
    scanner->enterForeground();
    scanner->enterBackground();
    scanner->enterForeground();
    // All three conditions are needed. A running camera alone could be the first start, just
    // before the queued stop; the stop count shows that this point has passed.
    EXPECT_TRUE(
        pumpUntil([&] { return session.count("stop") == stops + 1 && session.running && scanner->previewShown(); }));
    EXPECT_EQ(session.calls().back(), "start");

    scanner->cancelScan();
    ASSERT_TRUE(pumpUntil([&] { return !session.running; }));
}

TEST(QrCameraDeviceTest, OpeningErrorsMapToRefusedBusyOrFailed) {
    // Two error numbers mean refused access and one means busy. The other three, among them a
    // missing device, share the general failure.
    const struct {
        int error;
        std::string typeName;
    } rows[] = {{EACCES, "CameraAccessDenied"}, {EPERM, "CameraAccessDenied"}, {EBUSY, "CameraBusy"},
                {ENOENT, "CameraFailed"},       {ENODEV, "CameraFailed"},      {EIO, "CameraFailed"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        EXPECT_EQ(runtime::typeNameOf(cameraOpenFailure(row.error)), row.typeName);
    }
    EXPECT_THROW(probeCameraDevice("/dev/tandrel-no-such-camera"), CameraFailed);
    // A backend's own device id is not a node to try.
    EXPECT_NO_THROW(probeCameraDevice("camera-0"));
    // The null device can be opened, so it passes: the probe checks that a node opens, not that it
    // is a camera.
    EXPECT_NO_THROW(probeCameraDevice("/dev/null"));
}

} // namespace
} // namespace tandrel::ios::testing
