/*
 * Holds at most one pairing link between route and the user's answer, and passes other texts
 * straight to the handler. The held link is the whole state behind shown and text, so every change
 * to it is followed by changed. The prompt shows the cleaned address and name, while the handler
 * gets the link as it came.
 */
#include "desktop/shell/OutsidePairingPrompt.h"

#include "desktop/shell/OutsideLinks.h"

#include <utility>

namespace tandrel::ios {

OutsidePairingPrompt::OutsidePairingPrompt(std::function<void(const std::string&)> handleUrl,
                                           std::function<bool()> refusesPairing, QObject* parent)
    : QObject(parent), handleUrl_(std::move(handleUrl)), refusesPairing_(std::move(refusesPairing)) {}

void OutsidePairingPrompt::route(const std::string& url) {
    OutsideLink link = routeOutsideLink(url);
    if (!link.ask) {
        handleUrl_(url);
        return;
    }
    // Not handed on: should the controller be free by the time it came to the link, it would pair
    // without the user's yes.
    if (refusesPairing_ && refusesPairing_()) {
        return;
    }
    pending_ = Pending{url, std::move(link.address), std::move(link.name)};
    // Emitted even when a link was already held: shown stays true then, but the text may differ.
    Q_EMIT changed();
}

QString OutsidePairingPrompt::text() const {
    if (!pending_) {
        return {};
    }
    return QString::fromStdString(pending_->address) + QLatin1Char('\n') + QString::fromStdString(pending_->name);
}

QString OutsidePairingPrompt::title() const {
    return QStringLiteral("Bu bilgisayarla eşleştirilsin mi?");
}

QString OutsidePairingPrompt::confirmText() const {
    return QStringLiteral("Eşleştir");
}

QString OutsidePairingPrompt::dismissText() const {
    return QStringLiteral("Vazgeç");
}

void OutsidePairingPrompt::confirm() {
    if (!pending_) {
        return;
    }
    // Taken out before the signal and the handler run, so a repeated confirm finds nothing and a
    // link routed meanwhile is not cleared.
    const std::string link = std::exchange(pending_, std::nullopt)->link;
    Q_EMIT changed();
    handleUrl_(link);
}

void OutsidePairingPrompt::dismiss() {
    if (pending_) {
        pending_ = std::nullopt;
        Q_EMIT changed();
    }
}

} // namespace tandrel::ios
