/*
 * Picks the screen from the tab and the transfer state by rules tried in order, keeping nothing
 * between calls.
 */
#include "ui/computer/ComputerScreenChoice.h"

namespace tandrel::ui {

ComputerScreen chooseScreen(AppTab tab, const TransferUiState& state) noexcept {
    switch (tab) {
    case AppTab::HISTORY:
        return ComputerScreen::HISTORY;
    case AppTab::SETTINGS:
        return ComputerScreen::SETTINGS;
    // Falls out to the phase rules below; leaving out a default lets compilers warn about an
    // unhandled tab.
    case AppTab::TRANSFER:
        break;
    }
    if (state.phase == TransferPhase::COMPLETE) {
        return ComputerScreen::COMPLETE;
    }
    if (state.busy() || state.phase == TransferPhase::PAUSED) {
        return ComputerScreen::PROGRESS;
    }
    return state.peerName ? ComputerScreen::SELECTION : ComputerScreen::CONNECTION;
}

} // namespace tandrel::ui
