#pragma once

#include "ui/general/GeneralJobCardView.h"
#include "ui/general/GeneralScreenView.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QVariantMap>
#include <QtGui/QColor>

// The general screen's views as the flat maps and list rows QML binds to. Texts become QStrings,
// tones become colours; nothing is decided here.
namespace tandrel::ui {

// The palette's colour of a tone.
QColor colorOf(TextTone tone);

QVariantMap toMap(const HeaderView& header, const GeneralTransferState& state);
QVariantMap toMap(const HomeView& home);
QVariantMap toMap(const HistoryView& history);
QVariantMap toMap(const SettingsView& settings);
QVariantMap toMap(const IdentityView& identity);
QVariantMap toMap(const ConsentView& consent);
QVariantMap toMap(const PreviewView& preview);

QList<QVariantMap> deviceRows(const HomeView& home);
QList<QVariantMap> selectionRows(const HomeView& home);
QList<QVariantMap> legacyRows(const HistoryView& history);
QList<QVariantMap> peerRows(const SettingsView& settings);

// The role names of each list.
QList<QByteArray> deviceRoles();
QList<QByteArray> selectionRoles();
QList<QByteArray> legacyRoles();
QList<QByteArray> peerRoles();

} // namespace tandrel::ui
