/*
 * Flattens the view structs into QVariantMaps for single panels and into lists of maps for
 * repeated rows. Text passes through qt(), tones through colorOf(), and lists through rowsOf(),
 * which makes one map per element. The functions share no state, but the key strings are a
 * contract: they are the names QML reads, and the keys of each row function must match the list
 * returned by its roles function. An optional text becomes a show flag plus a string, so the
 * reader never meets a missing value.
 */
#include "ui/general/GeneralViewMaps.h"

#include "ui/kit/TandrelColors.h"

#include <QtCore/QStringList>
#include <QtGui/QColor>

namespace tandrel::ui {
namespace {

// The length is passed along because a string_view need not end in a null character. The bytes are
// read as UTF-8.
QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QStringList qtList(const std::vector<std::string>& texts) {
    QStringList list;
    for (const auto& text : texts) {
        list.push_back(qt(text));
    }
    return list;
}

// One map per element, in order.
template <class T, class Row> QList<QVariantMap> rowsOf(const std::vector<T>& items, Row row) {
    QList<QVariantMap> rows;
    for (const auto& item : items) {
        rows.push_back(row(item));
    }
    return rows;
}

// Roles keep the order in which the names are written, and each name is copied into its own
// QByteArray.
QList<QByteArray> keysOf(std::initializer_list<const char*> names) {
    QList<QByteArray> roles;
    for (const char* name : names) {
        roles.push_back(name);
    }
    return roles;
}

} // namespace

QColor colorOf(TextTone tone) {
    switch (tone) {
    case TextTone::DEFAULT:
        return QColor::fromRgba(TandrelColors::Text);
    case TextTone::SECONDARY:
        return QColor::fromRgba(TandrelColors::Secondary);
    case TextTone::ACCENT:
        return QColor::fromRgba(TandrelColors::Accent);
    case TextTone::ERROR:
        return QColor::fromRgba(TandrelColors::Error);
    }
    // Reached only by a value outside the four tones, and gives an invalid QColor. Leaving out a
    // default label lets compilers warn when a new tone has no case.
    return {};
}

// Draws on both arguments: the status line comes from the header view, while the name, messages
// and prompt flags come straight from the state. Of the three prompts only their presence is given
// here; their contents have toMap overloads of their own.
QVariantMap toMap(const HeaderView& header, const GeneralTransferState& state) {
    return {
        {"status", qt(header.status)},
        {"statusColor", colorOf(header.accent ? TextTone::ACCENT : TextTone::SECONDARY)},
        {"name", qt(state.name)},
        {"showError", state.error.has_value()},
        {"error", qt(state.error.value_or(""))},
        {"showNotice", state.notice.has_value()},
        {"notice", qt(state.notice.value_or(""))},
        {"showIdentity", state.identity.has_value()},
        {"showConsent", state.incoming.has_value()},
        {"showPreview", state.textPreview.has_value()},
    };
}

// Leaves out home.devices and home.selections, which are lists and go through deviceRows() and
// selectionRows(). A change in those alone therefore leaves this map equal to the previous one.
QVariantMap toMap(const HomeView& home) {
    return {
        {"receiving", home.receiving},
        {"receivingSubtitle", qt(home.receivingSubtitle)},
        {"switchEnabled", home.switchEnabled},
        {"showDiscoveryHint", home.discoveryHint.has_value()},
        {"discoveryHint", qt(home.discoveryHint.value_or(""))},
        {"showNoDevices", home.showNoDevices},
        {"showQrEnabled", home.showQrEnabled},
        {"choicesEnabled", home.choicesEnabled},
        {"showBusy", home.showBusy},
        {"showUnavailable", home.unavailableHint.has_value()},
        {"unavailableHint", qt(home.unavailableHint.value_or(""))},
        {"unavailableNames", qtList(home.unavailableNames)},
        {"continueEnabled", home.continueEnabled},
        {"showSelection", home.showSelection},
        {"selectionTitle", qt(home.selectionTitle)},
        {"sizeLine", qt(home.sizeLine)},
        {"showReceiver", home.receiverLine.has_value()},
        {"receiverLine", qt(home.receiverLine.value_or(""))},
        {"sendLabel", qt(home.sendLabel)},
        {"sendEnabled", home.sendEnabled},
        {"showLegacyReceiving", home.showLegacyReceiving},
    };
}

// Only the hint flag is a plain value; the entries themselves go through legacyRows().
QVariantMap toMap(const HistoryView& history) {
    return {{"showEmptyHint", history.showEmptyHint}};
}

// The peers are left to peerRows(), and the name being edited is not part of this map.
QVariantMap toMap(const SettingsView& settings) {
    return {
        {"saveEnabled", settings.saveEnabled},     {"location", qt(settings.location)},
        {"showChange", settings.showChange},       {"changeEnabled", settings.changeEnabled},
        {"showNoPeers", settings.showNoPeers},     {"showLegacy", settings.showLegacy},
        {"legacyLabel", qt(settings.legacyLabel)}, {"legacyEnabled", settings.legacyEnabled},
    };
}

QVariantMap toMap(const IdentityView& identity) {
    return {{"message", qt(identity.message)}, {"code", qt(identity.code)}};
}

// The names stay one QStringList inside the map rather than becoming rows with roles. The line
// about further names is optional and follows the flag-and-text pattern.
QVariantMap toMap(const ConsentView& consent) {
    return {
        {"title", qt(consent.title)},
        {"summary", qt(consent.summary)},
        {"names", qtList(consent.names)},
        {"showMore", consent.more.has_value()},
        {"more", qt(consent.more.value_or(""))},
        {"destination", qt(consent.destination)},
    };
}

QVariantMap toMap(const PreviewView& preview) {
    return {
        {"title", qt(preview.title)},
        {"value", qt(preview.value)},
        {"showTruncatedHint", preview.showTruncatedHint},
        {"copyLabel", qt(preview.copyLabel)},
        {"showOpenLink", preview.showOpenLink},
    };
}

// The service id becomes "key", the value that identifies a row. Adding a column means adding it
// both here and in deviceRoles().
QList<QVariantMap> deviceRows(const HomeView& home) {
    return rowsOf(home.devices, [&](const auto& device) {
        return QVariantMap{
            {"key", qt(device.serviceId)}, {"name", qt(device.name)},     {"availability", qt(device.availability)},
            {"label", qt(device.label)},   {"selected", device.selected}, {"clickable", device.clickable},
        };
    });
}

// The transfer id is the key, so two selections with the same names remain separate rows.
QList<QVariantMap> selectionRows(const HomeView& home) {
    return rowsOf(home.selections, [&](const auto& selection) {
        return QVariantMap{{"key", qt(selection.transferId)}, {"names", qt(selection.names)}};
    });
}

QList<QVariantMap> legacyRows(const HistoryView& history) {
    return rowsOf(history.legacy, [&](const auto& row) {
        return QVariantMap{{"key", qt(row.id)}, {"title", qt(row.title)}, {"detail", qt(row.detail)}};
    });
}

QList<QVariantMap> peerRows(const SettingsView& settings) {
    return rowsOf(settings.peers, [&](const auto& peer) {
        return QVariantMap{{"key", qt(peer.key)}, {"name", qt(peer.name)}};
    });
}

// Must name the same keys that deviceRows() fills; a name found on one side only would leave a
// role without a value or a value without a role.
QList<QByteArray> deviceRoles() {
    return keysOf({"key", "name", "availability", "label", "selected", "clickable"});
}

QList<QByteArray> selectionRoles() {
    return keysOf({"key", "names"});
}

QList<QByteArray> legacyRoles() {
    return keysOf({"key", "title", "detail"});
}

QList<QByteArray> peerRoles() {
    return keysOf({"key", "name"});
}

} // namespace tandrel::ui
