#pragma once

#include <QtCore/QVariant>
#include <QtGui/QImage>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickPaintedItem>

namespace tandrel::ui {

// A picture drawn without filtering, fitted into the item and centred with its proportions kept:
// every module of a QR code stays a sharp square at any scale.
class PixelImageItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(PixelImage)
    // A QImage; declared as a variant since QML has no image value type to lint it against.
    Q_PROPERTY(QVariant image READ imageValue WRITE setImageValue NOTIFY imageChanged)

public:
    explicit PixelImageItem(QQuickItem* parent = nullptr);

    const QImage& image() const noexcept { return image_; }
    void setImage(const QImage& image);
    QVariant imageValue() const { return image_; }
    void setImageValue(const QVariant& image) { setImage(image.value<QImage>()); }

    // Where the picture lands inside the item.
    QRectF target() const;

    void paint(QPainter* painter) override;

signals:
    void imageChanged();

private:
    QImage image_;
};

} // namespace tandrel::ui
