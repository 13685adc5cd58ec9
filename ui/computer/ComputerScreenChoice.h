#pragma once

#include "ui/computer/TransferUiState.h"

#include <QtCore/qobjectdefs.h>
#include <QtQml/qqmlregistration.h>

// Which screen fills the computer mode's content area (QML: ComputerScreen.PROGRESS).
namespace tandrel::ui::computerscreen {
Q_NAMESPACE
QML_NAMED_ELEMENT(ComputerScreen)

enum class ComputerScreen { CONNECTION, SELECTION, PROGRESS, COMPLETE, HISTORY, SETTINGS };
Q_ENUM_NS(ComputerScreen)

} // namespace tandrel::ui::computerscreen

// The computer mode's tabs, in the tab bar's order (QML: AppTab.HISTORY).
namespace tandrel::ui::apptab {
Q_NAMESPACE
QML_NAMED_ELEMENT(AppTab)

enum class AppTab { TRANSFER, HISTORY, SETTINGS };
Q_ENUM_NS(AppTab)

} // namespace tandrel::ui::apptab

namespace tandrel::ui {

using apptab::AppTab;
using computerscreen::ComputerScreen;

// The tab decides first; on the transfer tab the phase, then whether a computer is paired. A
// finished send wins over a missing computer, and a paused send is shown although not busy.
ComputerScreen chooseScreen(AppTab tab, const TransferUiState& state) noexcept;

} // namespace tandrel::ui
