/*
 * Tests the scanner without a camera: choosing a picture, rejecting texts, cancelling, and the
 * layout. The fake picker keeps the callback it is given, and a test plays the user by calling it
 * with pictures. Picture data arrives on another thread and the picker closes through the main
 * queue, so results appear only after events are pumped. Payloads, errors and captured marker
 * lines together show that a scan ends once and reports once.
 */
#include "desktop/computer/ComputerModeFixture.h"

#include "desktop/services/IosQrCode.h"
#include "desktop/services/QrScannerLayout.h"

#include <QBuffer>
#include <QImage>

namespace tandrel::ios::testing {
namespace {

// A picked picture with the given types and data, delivered on a thread of its own.
class FakePicked final : public PickedImage {
public:
    FakePicked(std::vector<std::string> types, std::optional<std::vector<std::uint8_t>> data)
        : types_(std::move(types)), data_(std::move(data)) {}
    std::vector<std::string> typeIdentifiers() const override { return types_; }
    void loadData(const std::string& type, DataHandler done) override {
        // Keeps the type the controller asked for, so a test can check the choice. The data is the
        // same for every type.
        requested = type;
        // The thread gets its own copy of the data and owns the handler, because it is detached
        // and may outlive this object. The second argument is the failure flag, true exactly when
        // there is no data.
        std::thread([data = data_, done = std::move(done)] { done(data, !data.has_value()); }).detach();
    }
    std::string requested;

private:
    std::vector<std::string> types_;
    std::optional<std::vector<std::uint8_t>> data_;
};

class FakePicker final : public QrImagePicker {
public:
    void present(std::function<void(Results)> onFinished) override { finish = std::move(onFinished); }
    // The completion is posted rather than called, so code that relies on it running inside
    // dismiss would fail here.
    void dismiss(std::function<void()> completion) override { postToMain(std::move(completion)); }
    std::function<void(Results)> finish;
};

class QrScannerControllerTest : public ComputerModeTest {
protected:
    std::shared_ptr<QrScannerController> open() {
        QrScanner scanner(
            QrScannerPlatform{scannerHost, std::make_shared<NoQrCamera>(), picker, [this] { ++settings; }});
        scanner.present([this](const std::string& text) { payloads.push_back(text); },
                        [this](const std::string& error) { errors.push_back(error); });
        return scannerHost->shown;
    }

    std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
    std::vector<std::string> payloads;
    std::vector<std::string> errors;
    int settings = 0;
};

TEST_F(QrScannerControllerTest, APickedPictureIsDecodedAndAcceptedOnceAfterTheScannerClosed) {
    const std::string link = "tandrel://connect?v=2&h=10.0.0.5&p=4000&n=Tablet";
    ::testing::internal::CaptureStdout();
    const auto scanner = open();
    ASSERT_NE(scanner, nullptr);
    EXPECT_EQ(scanner->message().toStdString(), QrScannerController::kNoCamera);

    // Closed without a choice, then a picture without a code, then one with the link.
    scanner->chooseImage();
    // An empty result stands for a picker closed without a choice. It must leave the scan open, as
    // the next chooseImage shows.
    picker->finish({});
    settle();
    scanner->chooseImage();
    // A real PNG that decodes to a white picture, so the message below comes from the missing code
    // and not from unreadable data.
    QImage blank(100, 100, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    blank.save(&buffer, "PNG");
    picker->finish({std::make_shared<FakePicked>(std::vector<std::string>{"public.png"},
                                                 std::vector<std::uint8_t>(png.begin(), png.end()))});
    ASSERT_TRUE(pumpUntil([&] { return scanner->message().toStdString() == QrScannerController::kNoCodeInPicture; }));

    scanner->chooseImage();
    // The first listed type, public.image, is not a preferred one and is passed over. Of the two
    // that remain, public.jpeg comes first in this list.
    const auto picked = std::make_shared<FakePicked>(
        std::vector<std::string>{"public.image", "public.jpeg", "public.png"}, encodeIosQr(link));
    picker->finish({picked});
    ASSERT_TRUE(pumpUntil([&] { return !payloads.empty(); }));
    // The first listed type of the provider's own list among the four preferred ones.
    EXPECT_EQ(picked->requested, "public.jpeg");
    EXPECT_EQ(payloads, std::vector<std::string>{link});
    EXPECT_TRUE(scanner->finished());
    // A finished scan must take back its observer, or a later activation would still reach it.
    EXPECT_TRUE(scannerHost->activeObservers.empty());

    // Nothing more after the scan ended.
    scanner->accept(link);
    // The scan is over, so neither call may add a payload, a marker or a second dismissal.
    scanner->cancelScan();
    settle();
    const auto lines = splitLines(::testing::internal::GetCapturedStdout());
    // The line about the missing camera appears four times: once at opening and once after each of
    // the three picker visits. There is no cancel line, although cancelScan was called at the end.
    EXPECT_EQ(lines, (std::vector<std::string>{"TANDREL_QR_CAMERA_UNAVAILABLE", "TANDREL_QR_PICKER_OPENED",
                                               "TANDREL_QR_IMAGE_SELECTED count=0", "TANDREL_QR_CAMERA_UNAVAILABLE",
                                               "TANDREL_QR_PICKER_OPENED", "TANDREL_QR_IMAGE_SELECTED count=1",
                                               "TANDREL_QR_CAMERA_UNAVAILABLE", "TANDREL_QR_PICKER_OPENED",
                                               "TANDREL_QR_IMAGE_SELECTED count=1", "TANDREL_QR_CAMERA_UNAVAILABLE",
                                               "TANDREL_QR_DECODED"}));
    EXPECT_EQ(payloads.size(), 1u);
    EXPECT_EQ(scannerHost->dismissals, 1);
}

TEST_F(QrScannerControllerTest, InvalidTextsKeepScanningAndACancelReportsNothingToTheCaller) {
    ::testing::internal::CaptureStdout();
    const auto scanner = open();
    // A code without text comes first and a text follows it in the same call. Nothing may be
    // accepted from this call: payloads is still empty at the end, and the calls after it find the
    // scan open.
    scanner->codesDetected({std::nullopt, std::string("10.0.0.1:4000")});
    scanner->codesDetected({std::string("https://example.org")});
    scanner->codesDetected({std::string("https://example.org")});
    EXPECT_EQ(scanner->message().toStdString(), QrScannerController::kInvalidCode);
    scanner->cancelScan();
    // The second cancel is silent; the expected lines hold one cancel marker.
    scanner->cancelScan();
    // After the cancel a text is ignored altogether, without a payload or an invalid marker.
    scanner->codesDetected({std::string("10.0.0.1:4000")});
    settle();
    EXPECT_EQ(splitLines(::testing::internal::GetCapturedStdout()),
              (std::vector<std::string>{"TANDREL_QR_CAMERA_UNAVAILABLE", "TANDREL_QR_INVALID", "TANDREL_QR_INVALID",
                                        "TANDREL_QR_CANCELLED"}));
    EXPECT_TRUE(payloads.empty());
    // A cancel calls neither of the caller's two handlers, so the caller cannot learn of it from
    // them.
    EXPECT_TRUE(errors.empty());

    scanner->openCameraSettings();
    EXPECT_EQ(settings, 1);

    scannerHost->presentable = false;
    // Cleared first, so that the null check at the end proves this attempt showed nothing.
    scannerHost->shown = nullptr;
    open();
    EXPECT_EQ(errors, std::vector<std::string>{QrScanner::kCannotPresent});
    EXPECT_EQ(scannerHost->shown, nullptr);
}

TEST(QrScannerLayoutTest, TheCameraTakesTheRestWithAFloorOf140) {
    // A window of 390 by 844 with 47 kept free at the top and 34 at the bottom. The frame is 342
    // wide, which is 390 less a margin of 24 on each side.
    const auto tall = QrScannerLayout::of(390, 844, 47, 34);
    EXPECT_EQ(tall.camera, QRectF(24, 163, 342, 433));
    // A QRectF's bottom is its top plus its height, so these gaps are exact. The stack hangs from
    // the lower edge: the choose button ends at 844 - 34 - 20 = 790.
    EXPECT_EQ(tall.message.bottom() + 10, tall.settings.top());
    EXPECT_EQ(tall.settings.bottom() + 8, tall.choose.top());
    EXPECT_EQ(tall.choose.bottom() + 20, 844 - 34);
    // The right edge is 286 + 80 = 366, the same margin of 24, and the top lies 4 below the upper
    // inset.
    EXPECT_EQ(tall.cancel, QRectF(286, 51, 80, 44));
    // At a height of 400 the other parts leave too little room, so the camera keeps its minimum
    // instead of shrinking further.
    const auto flat = QrScannerLayout::of(390, 400, 0, 0);
    EXPECT_EQ(flat.camera.height(), 140);
    // Without a camera: no frame, the message under the heading, the buttons where they were.
    const auto none = QrScannerLayout::of(390, 844, 47, 34, false);
    EXPECT_EQ(none.camera.height(), 0);
    // The message starts at 163, where the camera frame began in the tall layout.
    EXPECT_EQ(none.message, QRectF(24, 163, 342, 74));
    EXPECT_EQ(none.choose, tall.choose);
    EXPECT_EQ(none.settings, tall.settings);
}

} // namespace
} // namespace tandrel::ios::testing
