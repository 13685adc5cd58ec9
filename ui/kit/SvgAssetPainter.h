#pragma once

#include "ui/kit/TandrelIcon.h"

#include <QtCore/QByteArray>
#include <QtCore/QSizeF>

#include <memory>

class QPainter;
class QSvgRenderer;

namespace tandrel::ui {

// The drawing of one icon: its SVG parsed once, drawn scaled from the icon's declared size to
// whatever area it is given.
class SvgAssetPainter {
public:
    // Reads and parses the icon's file; a file that does not parse is a state error.
    explicit SvgAssetPainter(TandrelIcon icon);
    ~SvgAssetPainter();
    SvgAssetPainter(const SvgAssetPainter&) = delete;
    SvgAssetPainter& operator=(const SvgAssetPainter&) = delete;

    TandrelIcon icon() const noexcept { return icon_; }
    // The icon's size by its size.
    QSizeF intrinsicSize() const noexcept { return intrinsicSize_; }

    // Scales by width / size across and height / size down, independently, and renders the
    // document at its own coordinates. Draws nothing once closed.
    void draw(QPainter& painter, QSizeF area) const;

    // Releases the document, then its bytes. Later calls do nothing.
    void close() noexcept;
    bool closed() const noexcept { return svg_ == nullptr; }

private:
    TandrelIcon icon_;
    QByteArray data_;
    std::unique_ptr<QSvgRenderer> svg_;
    QSizeF intrinsicSize_;
};

} // namespace tandrel::ui
