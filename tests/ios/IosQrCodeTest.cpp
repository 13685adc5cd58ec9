/*
 * Round-trips texts through `encodeIosQr` and `decodeQrData`, measures the drawn picture, and pins
 * down how each function refuses bad input. Pictures travel as PNG bytes, and two helpers turn
 * them into a `QImage` and back. Each test calls `qtApplication()` first, so that Qt is set up
 * before images are handled.
 */
#include "FailureExpectations.h"
#include "QtApplication.h"

#include "ios/IosQrCode.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace tandrel::ios::testing {
namespace {

QImage pictureOf(const std::vector<std::uint8_t>& png) {
    return QImage::fromData(png.data(), static_cast<int>(png.size()));
}

std::vector<std::uint8_t> pngOf(const QImage& image) {
    QByteArray bytes;
    // The buffer writes into `bytes` through a pointer, so `bytes` is declared first and outlives
    // it.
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
        EXPECT_EQ(decodeQrData(encodeIosQr(text)), text);
    }
}

TEST(IosQrCodeTest, ThePictureHasEightPixelModulesInsideAWhiteMarginOf32) {
    qtApplication();
    // With modules of 8 pixels and margins of 32, the width is 21 * 8 + 2 * 32 = 232.
    const QImage picture = pictureOf(encodeIosQr("x"));
    // The smallest code is 21 modules wide.
    EXPECT_EQ(picture.width(), 21 * kQrModulePixels + 2 * kQrMarginPixels);
    EXPECT_EQ(picture.height(), picture.width());
    for (int i = 0; i < picture.width(); ++i) {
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
    // A QR code holds at most 2953 bytes, so 8000 fit in no size.
    EXPECT_EQ(failureOf([] { encodeIosQr(std::string(8000, 'a')); }), "StateError: Required value was null.");
    const std::vector<std::uint8_t> notAnImage{'n', 'o', 't'};
    EXPECT_EQ(failureOf([&] { decodeQrData(notAnImage); }), "StateError: QR image could not be loaded");

    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    // A picture that loads but shows no code gives an empty result; only unreadable bytes throw.
    EXPECT_EQ(decodeQrData(pngOf(blank)), std::nullopt);
}

} // namespace
} // namespace tandrel::ios::testing
