/*
 * Drives the presenter from canned states and turns the calls recorded by the fake actions into
 * strings for QML. load() remembers the state's name, so a setter that changes what the fake
 * offers can publish the same state again and have the presenter see it.
 */
#include "GeneralFixture.h"

#include "ui/general/GeneralStates.h"

#include <QtCore/QCoreApplication>
#include <QtQuickTest/quicktest.h>

GeneralFixture::GeneralFixture(QObject* parent) : QObject(parent) {
    app_.setUrlOpener(
        [this](const QUrl& url) { actions_.calls.push_back("openUrl(" + url.toString().toStdString() + ")"); });
}

QStringList GeneralFixture::calls() const {
    QStringList list;
    for (const auto& call : actions_.calls) {
        list.push_back(QString::fromStdString(call));
    }
    return list;
}

void GeneralFixture::load(const QString& name) {
    loaded_ = name;
    app_.publish(tandrel::ui::test::general::cannedState(name.toStdString()));
    // Delivers the calls queued for the presenter now, without waiting for the event loop.
    QCoreApplication::sendPostedEvents(&app_, QEvent::MetaCall);
}

bool GeneralFixture::settle(QQuickItem* item) const {
    return item && item->window() && QQuickTest::qWaitForPolish(item->window());
}

void GeneralFixture::clearCalls() {
    actions_.calls.clear();
}

void GeneralFixture::setGallery(bool offered) {
    actions_.gallery = offered;
    load(loaded_);
}

void GeneralFixture::setLegacyQr(bool offered) {
    actions_.legacyQr = offered;
    load(loaded_);
}

void GeneralFixture::reset() {
    actions_.gallery = true;
    actions_.legacyQr = true;
    app_.closeTextDialog();
    app_.closeAddressDialog();
    app_.selectTab(0);
    load(QStringLiteral("starting"));
    // Cleared last, so that calls recorded during the steps above do not survive the reset.
    actions_.calls.clear();
}
