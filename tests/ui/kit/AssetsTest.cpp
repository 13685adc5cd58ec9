/*
 * Checks that assets are read from the bundle or a given directory, with a distinct error for a
 * missing and an empty one, and that icons draw at the requested size. The drawing tests render
 * into a transparent image and count opaque pixels along one line, which measures a shape without
 * comparing whole pictures.
 */
#include "support/GuiApp.h"

#include "runtime/Failure.h"
#include "ui/kit/Assets.h"
#include "ui/kit/SvgAssetPainter.h"
#include "ui/kit/TandrelIcon.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <fstream>

namespace tandrel::ui {
namespace {

// Fails both when nothing is thrown and when the message differs; an exception of another type
// passes through to the test framework.
template <class Call> void expectStateError(Call&& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "nothing thrown; expected: " << message;
    } catch (const runtime::StateError& failure) {
        EXPECT_EQ(failure.message(), message);
    }
}

TEST(AssetsTest, ReadAssetRefusesWhatTheBuildLacks) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    std::ofstream(root.filePath("empty.svg").toStdString()).close();
    std::ofstream(root.filePath("one.txt").toStdString()) << "x";
    const std::string dir = root.path().toStdString();

    expectStateError([&] { readAsset("icons/none.svg"); }, "missing asset: icons/none.svg");
    expectStateError([&] { readAsset("empty.svg", dir); }, "empty asset: empty.svg");
    // The directory itself exists but is not a file, so it counts as missing and not as empty.
    expectStateError([&] { readAsset(".", dir); }, "missing asset: .");
    EXPECT_EQ(readAsset("one.txt", dir), std::vector<std::uint8_t>{'x'});
}

TEST(AssetsTest, EveryIconIsBundledAndDrawsAtItsDeclaredSize) {
    test::guiApp();
    for (const TandrelIcon icon : kTandrelIcons) {
        SCOPED_TRACE(std::string(iconFile(icon)));
        SvgAssetPainter painter(icon);
        EXPECT_EQ(painter.intrinsicSize(), QSizeF(iconSize(icon), iconSize(icon)));
        EXPECT_FALSE(painter.closed());
        painter.close();
        EXPECT_TRUE(painter.closed());
    }
}

// The share of opaque pixels in one row or one column of an image.
int opaqueAlong(const QImage& image, bool row, int index) {
    int count = 0;
    const int length = row ? image.width() : image.height();
    for (int i = 0; i < length; ++i) {
        const QPoint at = row ? QPoint(i, index) : QPoint(index, i);
        // The threshold leaves out antialiased edge pixels that are covered about half or less.
        count += qAlpha(image.pixel(at)) > 128 ? 1 : 0;
    }
    return count;
}

QImage drawn(const SvgAssetPainter& painter, QSize area) {
    QImage image(area, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    painter.draw(canvas, area);
    // Painting has to end before the image is handed out.
    canvas.end();
    return image;
}

TEST(AssetsTest, PainterScalesEachAxisOnItsOwn) {
    test::guiApp();
    // A filled disc of radius 12 in a 28 square.
    SvgAssetPainter verified(TandrelIcon::Verified);
    const QImage natural = drawn(verified, {28, 28});
    const QImage doubled = drawn(verified, {56, 56});
    const QImage tall = drawn(verified, {28, 56});

    // Row 14 crosses the disc at its centre, so the count is close to the diameter, 2 * 12 = 24.
    const int across = opaqueAlong(natural, true, 14);
    EXPECT_NEAR(across, 24, 1);
    // At twice the size the middle moves to 28 and the disc measures about 48 both ways. The
    // tolerance doubles because an error in the measured width doubles too.
    EXPECT_NEAR(opaqueAlong(doubled, true, 28), 2 * across, 2);
    EXPECT_NEAR(opaqueAlong(doubled, false, 28), 2 * across, 2);
    // In a 28 by 56 area the disc becomes an ellipse about 24 wide and 48 high. A painter that
    // kept the proportions would give about 24 for the height as well.
    EXPECT_NEAR(opaqueAlong(tall, true, 28), across, 1) << "1 across";
    EXPECT_NEAR(opaqueAlong(tall, false, 14), 2 * across, 2) << "2 down";

    verified.close();
    EXPECT_EQ(opaqueAlong(drawn(verified, {28, 28}), true, 14), 0) << "a closed painter draws nothing";
}

} // namespace
} // namespace tandrel::ui
