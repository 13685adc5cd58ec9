#pragma once

#include "transfer/model/TransferStats.h"
#include "transfer/stream/SendProgress.h"
#include "ui/computer/PairingCandidate.h"
#include "ui/computer/PhotoAccess.h"
#include "ui/computer/TransferPhase.h"
#include "ui/computer/TransferRecord.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tandrel::ui {

// The one snapshot of the computer mode. A value: the controller publishes a change as a copy
// with fields replaced. Built with no arguments it is the controller's initial state.
struct TransferUiState {
    // The paired computer's name; none while no computer is paired.
    std::optional<std::string> peerName;
    // The photo library is being read (authorisation and counts).
    bool galleryLoading = false;
    PhotoAccess photoAccess = PhotoAccess::NOT_REQUESTED;
    std::int32_t photos = 0;
    std::int32_t videos = 0;
    bool includePhotos = true;
    bool includeVideos = true;
    TransferPhase phase = TransferPhase::SELECTION;
    std::optional<transfer::SendProgress> progress;
    // Counts of the last finished send.
    std::optional<transfer::TransferStats> stats;
    // Average speed of the running send.
    double bytesPerSecond = 0;
    std::optional<std::string> error;
    // A pairing with a computer is under way.
    bool pairing = false;
    std::optional<TransferRecord> lastTransfer;
    std::optional<PairingCandidate> pairingCandidate;

    // The photos and videos chosen for the next send, saturating at the largest 32-bit value.
    std::int32_t selectedCount() const noexcept;
    bool hasAccess() const noexcept;
    bool canStart() const noexcept;
    // A send is starting, running or stopping.
    bool busy() const noexcept;
    // The share of items processed, 0 to 1; none without progress, without a known total size or
    // without items. It counts items, not bytes.
    std::optional<float> fraction() const noexcept;

    bool operator==(const TransferUiState&) const = default;
};

} // namespace tandrel::ui
