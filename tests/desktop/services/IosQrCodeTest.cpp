/*
 * Checks the QR code encoder and decoder against each other and against two independent readers,
 * ZXing in the process and the zbarimg tool through the shell. Further tests measure the picture's
 * margin and module size pixel by pixel and pin down how bad input is refused. Pictures travel as
 * PNG bytes, and two small helpers convert them to and from QImage.
 */
#include "FailureExpectations.h"
#include "support/QtApplication.h"

#include "desktop/services/IosQrCode.h"

// Must stand before the ZXing include, because a macro defined after a header has been read does
// not affect it.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QBuffer>
#include <QImage>

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace tandrel::ios::testing {
namespace {

QImage pictureOf(const std::vector<std::uint8_t>& png) {
    return QImage::fromData(png.data(), static_cast<int>(png.size()));
}

// The buffer writes straight into `bytes`, and has to be open for writing before the image is
// saved to it.
std::vector<std::uint8_t> pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

TEST(IosQrCodeTest, ALinkEncodedThenDecodedComesBackUnchanged) {
    qtApplication();
    for (const std::string text : {"tandrel://connect?v=2&h=192.168.1.20&p=41234&n=%C3%87a%C4%9Fr%C4%B1&id=abc",
                                   "Çağrı'nın telefonu: ğüşiöç", "x"}) {
        SCOPED_TRACE(text);
        // Percent escapes must come back as written, not decoded. The decoder returns an optional,
        // and an empty one compares unequal to any text.
        EXPECT_EQ(decodeQrData(encodeIosQr(text)), text);
    }
}

// The code holds exactly the link's UTF-8 bytes with no ECI segment in front, and an independent
// reader gives them back (zbar's binary mode hands over the code's data as it is).
TEST(IosQrCodeTest, TheCodeHoldsThePlainBytesAndAnotherDecoderReadsThem) {
    qtApplication();
    for (const std::string text : {"tandrel://pair?v=1&h=10.0.0.2&p=4&s=AAAA&n=%C3%87", "Çağrı ğüşiöç"}) {
        SCOPED_TRACE(text);
        // One byte per pixel is what the Lum format below expects. The view does not own the
        // pixels, so `gray` must outlive the read.
        const auto gray = pictureOf(encodeIosQr(text)).convertToFormat(QImage::Format_Grayscale8);
        const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                    static_cast<int>(gray.bytesPerLine()));
        const auto result = ZXing::ReadBarcode(view);
        ASSERT_TRUE(result.isValid());
        EXPECT_FALSE(result.hasECI());
        // Comparing raw bytes keeps the reader's character set detection out of the result.
        EXPECT_EQ(std::string(result.bytes().begin(), result.bytes().end()), text);
    }
    // The ZXing checks above have already run by now; just the zbar half is skipped when the tool
    // is absent.
    if (std::system("command -v zbarimg >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "zbarimg is not installed (zbar-tools, scripts/bootstrap)";
    }
    const tandrel::testing::TempDir directory("tandrel-qr");
    const auto picture = directory.path() / "code.png";
    const auto output = directory.path() / "decoded";
    for (const std::string text :
         {"tandrel://pair?v=1&h=192.168.1.20&p=41234&s=AAAA&n=%C3%87a%C4%9Fr%C4%B1", "Çağrı'nın bilgisayarı ğüşiöç"}) {
        SCOPED_TRACE(text);
        const auto png = encodeIosQr(text);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // zbarimg opens it.
        std::ofstream(picture, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        const auto command = "zbarimg --quiet --raw -Sbinary '" + picture.string() + "' > '" + output.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ifstream in(output, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration. The whole
        // output is compared, so even a trailing newline would fail.
        const std::string decoded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(decoded, text);
    }
}

TEST(IosQrCodeTest, ThePictureHasEightPixelModulesInsideAWhiteMarginOf32) {
    qtApplication();
    const QImage picture = pictureOf(encodeIosQr("x"));
    // The smallest code is 21 modules wide.
    EXPECT_EQ(picture.width(), 21 * kQrModulePixels + 2 * kQrMarginPixels);
    // With the 8-pixel modules and 32-pixel margin of the test's name, each side is 21 * 8 + 2 *
    // 32 = 232 pixels.
    EXPECT_EQ(picture.height(), picture.width());
    for (int i = 0; i < picture.width(); ++i) {
        // For each position along a side, this walks the margin's depth on the top, left, bottom
        // and right.
        for (int edge = 0; edge < kQrMarginPixels; ++edge) {
            ASSERT_EQ(picture.pixelColor(i, edge), Qt::white);
            ASSERT_EQ(picture.pixelColor(edge, i), Qt::white);
            ASSERT_EQ(picture.pixelColor(i, picture.height() - 1 - edge), Qt::white);
            ASSERT_EQ(picture.pixelColor(picture.width() - 1 - edge, i), Qt::white);
        }
    }
    // The finder pattern's corner module is black.
    EXPECT_EQ(picture.pixelColor(kQrMarginPixels, kQrMarginPixels), Qt::black);
}

TEST(IosQrCodeTest, RefusalsAndPicturesWithoutACode) {
    qtApplication();
    EXPECT_EQ(failureOf([] { encodeIosQr(""); }), "ArgumentError: Failed requirement.");
    EXPECT_EQ(failureOf([] { encodeIosQr(" \t\n"); }), "ArgumentError: Failed requirement.");
    // 8000 bytes are more than the largest QR code can hold, so no code can be built.
    EXPECT_EQ(failureOf([] { encodeIosQr(std::string(8000, 'a')); }), "StateError: Required value was null.");
    const std::vector<std::uint8_t> notAnImage{'n', 'o', 't'};
    EXPECT_EQ(failureOf([&] { decodeQrData(notAnImage); }), "StateError: QR image could not be loaded");

    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    // A readable picture without a code is a normal empty result, whereas bytes that are no image
    // are a failure.
    EXPECT_EQ(decodeQrData(pngOf(blank)), std::nullopt);
}

} // namespace
} // namespace tandrel::ios::testing
