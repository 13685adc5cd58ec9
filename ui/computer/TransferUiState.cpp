/*
 * Answers questions derived from a snapshot's fields: what is selected, whether a send may start
 * or is under way, and how far it has come.
 */
#include "ui/computer/TransferUiState.h"

#include <algorithm>
#include <limits>

namespace tandrel::ui {

std::int32_t TransferUiState::selectedCount() const noexcept {
    // Added in 64 bits because two 32-bit counts can overflow: 2,000,000,000 photos and as many
    // videos make 4,000,000,000, which is then clamped to 2,147,483,647.
    const std::int64_t sum = std::int64_t{includePhotos ? photos : 0} + std::int64_t{includeVideos ? videos : 0};
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

bool TransferUiState::hasAccess() const noexcept {
    return photoAccess == PhotoAccess::ALLOWED || photoAccess == PhotoAccess::LIMITED;
}

bool TransferUiState::canStart() const noexcept {
    // Covers a new send only; a paused one fails the phase test, although it can be resumed.
    return phase == TransferPhase::SELECTION && peerName && hasAccess() && !galleryLoading && selectedCount() > 0 &&
           !pairing;
}

bool TransferUiState::busy() const noexcept {
    switch (phase) {
    case TransferPhase::PREPARING:
    case TransferPhase::SENDING:
    case TransferPhase::PAUSING:
        return true;
    case TransferPhase::SELECTION:
    case TransferPhase::PAUSED:
    case TransferPhase::COMPLETE:
        return false;
    }
    return false;
}

std::optional<float> TransferUiState::fraction() const noexcept {
    if (!progress || !progress->totalBytes() || progress->totalAssets() == 0) {
        return std::nullopt;
    }
    // Items, not bytes: 3 processed of 4 give 0.75 whatever their sizes. The check above rules out
    // a division by zero.
    const float share = static_cast<float>(progress->processed()) / static_cast<float>(progress->totalAssets());
    return std::clamp(share, 0.0f, 1.0f);
}

} // namespace tandrel::ui
