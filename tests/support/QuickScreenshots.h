#pragma once

#include <QEventLoop>
#include <QQuickItem>
#include <QString>
#include <QTimer>

// What the screenshot tools share: waiting for a scene to draw, and finding its items by name.
namespace tandrel::testing {

// Lets animations settle and popups open; the tools are for review, so plain waiting is fine.
inline void settle(int millis = 250) {
    QEventLoop loop;
    QTimer::singleShot(millis, &loop, &QEventLoop::quit);
    loop.exec();
}

// The first item below `item`, itself included, whose object name is `name`.
inline QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace tandrel::testing
