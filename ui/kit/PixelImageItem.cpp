/*
 * Holds one image for a Qt Quick item and paints it centred, without smoothing, at the largest
 * undistorted size that fits. Setting a different image schedules a repaint before the change is
 * announced.
 */
#include "ui/kit/PixelImageItem.h"

#include <QtGui/QPainter>

#include <algorithm>

namespace tandrel::ui {

PixelImageItem::PixelImageItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(false);
    setSmooth(false);
}

void PixelImageItem::setImage(const QImage& image) {
    if (image == image_) {
        return;
    }
    image_ = image;
    update();
    emit imageChanged();
}

QRectF PixelImageItem::target() const {
    if (image_.isNull() || width() <= 0 || height() <= 0) {
        return {};
    }
    // The smaller ratio keeps both sides inside: a 20 by 10 image in a 100 by 100 item gets min(5,
    // 10) = 5, so it covers 100 by 50 from (0, 25).
    const qreal scale = std::min(width() / image_.width(), height() / image_.height());
    const QSizeF size(image_.width() * scale, image_.height() * scale);
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void PixelImageItem::paint(QPainter* painter) {
    if (image_.isNull()) {
        return;
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->drawImage(target(), image_);
}

} // namespace tandrel::ui
