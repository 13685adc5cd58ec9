/*
 * Scrolls a view so that the newly focused item shows. setView() follows the view's window,
 * watch() follows that window's focus item, and follow() does the scrolling when the focus moves.
 * The view is reached through its property names, so this code needs no Flickable type.
 */
#include "ui/kit/FocusInView.h"

#include "ui/kit/ScrollIntoView.h"

#include <QtQuick/QQuickWindow>

namespace tandrel::ui {
namespace {

// Room around the item: its focus ring lies up to 6 outside it.
constexpr double kMargin = 12;

} // namespace

void FocusInView::setView(QQuickItem* view) {
    if (view == view_) {
        return;
    }
    // Drops the old view's connection first; otherwise its window changes would still redirect the
    // focus watch.
    disconnect(windowWatch_);
    view_ = view;
    if (view_ != nullptr) {
        windowWatch_ = connect(view_, &QQuickItem::windowChanged, this, &FocusInView::watch);
    }
    // windowChanged reports later changes only, so the present window is watched here; null just
    // ends the old watch.
    watch(view_ != nullptr ? view_->window() : nullptr);
    emit viewChanged();
}

void FocusInView::watch(QQuickWindow* window) {
    disconnect(focusWatch_);
    if (window != nullptr) {
        focusWatch_ = connect(window, &QQuickWindow::activeFocusItemChanged, this, &FocusInView::follow);
    }
}

void FocusInView::follow() {
    if (view_ == nullptr || view_->window() == nullptr) {
        return;
    }
    QQuickItem* item = view_->window()->activeFocusItem();
    auto* content = view_->property("contentItem").value<QQuickItem*>();
    if (item == nullptr || content == nullptr || !content->isAncestorOf(item)) {
        return;
    }
    // Controls tell why they took the focus; other items are followed whatever the reason.
    const QVariant reason = item->property("focusReason");
    // An item without a focusReason property gives an invalid variant and goes on to be scrolled
    // to.
    if (reason.isValid() && reason.value<Qt::FocusReason>() == Qt::MouseFocusReason) {
        return;
    }
    // The box is in the content's coordinates, the same ones contentY uses, so the two compare
    // directly whatever the scroll position.
    const QRectF box = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
    const ScrolledView scrolled{view_->property("contentY").toDouble(), view_->height(),
                                view_->property("contentHeight").toDouble(), view_->property("originY").toDouble()};
    const double offset = offsetShowing(scrolled, box.top(), box.bottom(), kMargin);
    if (offset != scrolled.offset) {
        view_->setProperty("contentY", offset);
    }
}

} // namespace tandrel::ui
