/*
 * Instantiates the share window from the QML built into the program's resources.
 */
#include "TandrelShare/ShareWindow.h"

#include "TandrelShare/ShareViewController.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>
#include <QVariantMap>

namespace tandrel::share {

std::unique_ptr<QObject> createShareWindow(QQmlEngine& engine, ShareViewController* controller) {
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/tandrel/share/ShareWindow.qml")));
    // Set while the object is being created, so the QML's bindings find the controller the first
    // time they are evaluated.
    const QVariantMap properties{
        {QStringLiteral("controller"), QVariant::fromValue(static_cast<QObject*>(controller))}};
    return std::unique_ptr<QObject>(component.createWithInitialProperties(properties));
}

} // namespace tandrel::share
