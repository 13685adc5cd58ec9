#pragma once

#include <QRectF>

namespace tandrel::ios {

// Where the scanner's views go in a root view of width w and height h with the safe-area insets
// top and bottom, in points. The camera frame takes what the fixed parts leave, at least 140;
// without a camera it has no height and the message stands under the heading.
struct QrScannerLayout {
    QRectF cancel;
    QRectF heading;
    QRectF camera;
    QRectF message;
    QRectF settings;
    QRectF choose;

    static QrScannerLayout of(double w, double h, double top, double bottom, bool camera = true);
};

} // namespace tandrel::ios
