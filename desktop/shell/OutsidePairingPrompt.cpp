#include "session/PairUri.h"

#include "desktop/shell/OutsidePairingPrompt.h"

#include <utility>

namespace tandrel::ios {

OutsidePairingPrompt::OutsidePairingPrompt(std::function<void(const std::string&)> handleUrl, QObject* parent)
    : QObject(parent), handleUrl_(std::move(handleUrl)) {}

void OutsidePairingPrompt::route(const std::string& url) {
    if (url.starts_with(session::PairUri::kPrefix)) {
        try {
            const auto link = session::PairUri::parse(url);
            pending_ = Pending{url, link.name(), link.host()};
            Q_EMIT changed();
            return;
        } catch (const std::exception&) {
            // Not a link that could pair: the controller reports it like any bad text.
        }
    }
    handleUrl_(url);
}

QString OutsidePairingPrompt::text() const {
    if (!pending_) {
        return {};
    }
    return QString::fromStdString(pending_->name) + QLatin1Char('\n') + QString::fromStdString(pending_->host);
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
