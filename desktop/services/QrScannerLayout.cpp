/*
 * Computes the scanner's rectangles from the window size: the upper parts hang from the top inset,
 * the lower buttons from the bottom one.
 */
#include "desktop/services/QrScannerLayout.h"

#include <algorithm>

namespace tandrel::ios {
namespace {

constexpr double kSide = 24;
// Heading, margins, message and both lower buttons take this much of the height.
constexpr double kFixedHeight = 330;
constexpr double kMinCameraHeight = 140;

} // namespace

QrScannerLayout QrScannerLayout::of(double w, double h, double top, double bottom, bool shown) {
    // For h 800, top 50 and bottom 30 the camera gets 390; the message then spans 570 to 644, and
    // the settings button starts at 654.
    const double camera = shown ? std::max(h - top - bottom - kFixedHeight, kMinCameraHeight) : 0;
    QrScannerLayout layout;
    layout.cancel = QRectF(w - 104, top + 4, 80, 44);
    layout.heading = QRectF(kSide, top + 62, w - 2 * kSide, 34);
    layout.camera = QRectF(kSide, top + 116, w - 2 * kSide, camera);
    layout.message = QRectF(kSide, shown ? top + 130 + camera : top + 116, w - 2 * kSide, 74);
    layout.settings = QRectF(kSide, h - bottom - 116, w - 2 * kSide, 44);
    layout.choose = QRectF(kSide, h - bottom - 64, w - 2 * kSide, 44);
    return layout;
}

} // namespace tandrel::ios
