/*
 * Loads one icon's SVG in the constructor, failing there if it is unusable, and renders it on
 * request until it is closed. Closing is repeatable, so the destructor can call it after an
 * explicit close.
 */
#include "ui/kit/SvgAssetPainter.h"

#include "runtime/Failure.h"
#include "ui/kit/Assets.h"

#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

#include <string>

namespace tandrel::ui {

SvgAssetPainter::SvgAssetPainter(TandrelIcon icon) : icon_(icon) {
    const std::vector<std::uint8_t> bytes = readAsset("icons/" + std::string(iconFile(icon)));
    data_ = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    svg_ = std::make_unique<QSvgRenderer>(data_);
    if (!svg_->isValid()) {
        throw runtime::StateError("unusable icon asset: " + std::string(iconFile(icon)));
    }
    const auto size = static_cast<qreal>(iconSize(icon));
    intrinsicSize_ = QSizeF(size, size);
}

SvgAssetPainter::~SvgAssetPainter() {
    close();
}

void SvgAssetPainter::draw(QPainter& painter, QSizeF area) const {
    if (!svg_) {
        return;
    }
    // Saving and restoring keeps this scale out of the caller's later drawing. A 24-pixel icon
    // given 48 by 36 is scaled by 2 across and 1.5 down.
    painter.save();
    painter.scale(area.width() / intrinsicSize_.width(), area.height() / intrinsicSize_.height());
    svg_->render(&painter, QRectF(QPointF(0, 0), svg_->defaultSize()));
    painter.restore();
}

void SvgAssetPainter::close() noexcept {
    svg_.reset();
    data_.clear();
}

} // namespace tandrel::ui
