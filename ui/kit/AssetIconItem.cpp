/*
 * Paints one icon through an SvgAssetPainter that is replaced whenever the icon changes, which
 * also renews the implicit size.
 */
#include "ui/kit/AssetIconItem.h"

namespace tandrel::ui {

AssetIconItem::AssetIconItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void AssetIconItem::setIcon(TandrelIcon icon) {
    // Without a painter even the default icon passes, so it is still announced.
    if (icon == icon_ && painter_) {
        return;
    }
    icon_ = icon;
    // Until QML has set the initial properties the icon is only stored; componentComplete() then
    // loads it once.
    if (isComponentComplete()) {
        rebuild();
    }
    emit iconChanged();
}

void AssetIconItem::componentComplete() {
    QQuickPaintedItem::componentComplete();
    rebuild();
}

void AssetIconItem::rebuild() {
    painter_ = std::make_unique<SvgAssetPainter>(icon_);
    setImplicitSize(painter_->intrinsicSize().width(), painter_->intrinsicSize().height());
    update();
}

void AssetIconItem::paint(QPainter* painter) {
    if (painter_) {
        painter_->draw(*painter, size());
    }
}

} // namespace tandrel::ui
