#pragma once

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickItem>

class QQuickWindow;

namespace tandrel::ui {

// Keeps the control with the keyboard's focus in sight inside a scrolling view: when the focus
// moves to an item of `view`'s content by the keyboard or from code, the view scrolls as little as
// it takes to show the item with a margin for its focus ring. A press of the pointer moves no
// content: what it pressed is in sight, and scrolling would pull the control from under the
// release. Place it in a Flickable with `view` bound to that Flickable.
class FocusInView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY viewChanged)

public:
    using QObject::QObject;

    QQuickItem* view() const noexcept { return view_; }
    void setView(QQuickItem* view);

signals:
    void viewChanged();

private:
    void watch(QQuickWindow* window);
    void follow();

    QPointer<QQuickItem> view_;
    QMetaObject::Connection windowWatch_;
    QMetaObject::Connection focusWatch_;
};

} // namespace tandrel::ui
