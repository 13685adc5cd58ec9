#pragma once

#include "ui/kit/SvgAssetPainter.h"
#include "ui/kit/TandrelIcon.h"

#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickPaintedItem>

#include <memory>

namespace tandrel::ui {

// An icon of the app's assets in its own colours, untinted, as a square of its declared size
// unless the layout gives it another area. Assistive technology skips it.
class AssetIconItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(AssetIcon)
    Q_PROPERTY(tandrel::ui::icon::TandrelIcon icon READ icon WRITE setIcon NOTIFY iconChanged)

public:
    explicit AssetIconItem(QQuickItem* parent = nullptr);

    TandrelIcon icon() const noexcept { return icon_; }
    void setIcon(TandrelIcon icon);

    // The painter of the icon shown now; a new icon replaces (and closes) it.
    const SvgAssetPainter* painter() const noexcept { return painter_.get(); }

    void paint(QPainter* painter) override;

signals:
    void iconChanged();

protected:
    void componentComplete() override;

private:
    void rebuild();

    TandrelIcon icon_ = TandrelIcon::Info;
    std::unique_ptr<SvgAssetPainter> painter_;
};

} // namespace tandrel::ui
