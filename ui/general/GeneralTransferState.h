#pragma once

#include "device/DiscoveryState.h"
#include "transfer/model/SelectedContent.h"
#include "transfer/model/UnavailableContent.h"
#include "ui/general/GeneralJob.h"
#include "ui/general/IdentityPrompt.h"
#include "ui/general/LegacyHistory.h"
#include "ui/general/ReceivePrompt.h"
#include "ui/general/SelectedDevice.h"
#include "ui/general/TextPreview.h"
#include "ui/general/TrustedDevice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::ui {

// The one snapshot of the general (device-to-device) mode: the screen draws nothing that is not
// in it. A snapshot is a value; a producer publishes a change as a copy with fields replaced:
//
//     state_.update([&](const GeneralTransferState& s) { auto next = s; next.error = text; return next; });
//
// Nothing here is checked when built. The derived values are computed on every call.
struct GeneralTransferState {
    // This device's display name, advertised and editable in the settings.
    std::string name = "Tandrel";
    // File-system path of the folder that receives files.
    std::string destination;
    // The user-facing name of that folder.
    std::optional<std::string> destinationLabel;
    bool destinationEditable = true;
    // Chooses the wording of the settings button that leads to the older computer mode.
    bool legacyPairingOnly = false;
    // The transfer stack has started.
    bool ready = false;
    // Incoming transfers are accepted.
    bool receiving = true;
    device::DiscoveryState discovery{device::DiscoveryStatus::STOPPED};
    std::optional<SelectedDevice> selectedDevice;
    // Each selection has its own manifest and transfer id.
    std::vector<transfer::SelectedContent> selections;
    std::vector<transfer::UnavailableContent> unavailable;
    // Content is being prepared (picked items copied, drafts read).
    bool selectionBusy = false;
    std::vector<GeneralJob> jobs;
    std::vector<LegacyHistory> legacyHistory;
    std::vector<TrustedDevice> peers;
    std::optional<IdentityPrompt> identity;
    std::optional<ReceivePrompt> incoming;
    // Shown until dismissed.
    std::optional<std::string> error;
    std::optional<std::string> notice;
    bool savingToGallery = false;
    // A receive in the older mode runs; counts as running work.
    bool legacyReceiving = false;
    // This device's connect link, shown as a QR code; none while no local address is known.
    std::optional<std::string> connectionAddress;
    std::optional<TextPreview> textPreview;

    // Entries over all selections, saturating at the largest 32-bit value.
    std::int32_t itemCount() const noexcept;
    // The known sizes over all selections, saturating at the largest 64-bit value.
    std::int64_t knownBytes() const noexcept;
    // 0 with no selection; knownBytes when every selection knows its total; else none.
    std::optional<std::int64_t> totalBytes() const noexcept;
    // A send may start: a usable receiver, a started stack and ready content.
    bool canSend() const noexcept;
    // The jobs not in a terminal state, in their order.
    std::vector<GeneralJob> active() const;
    // A legacy receive, or a live job that is not paused.
    bool hasRunningWork() const noexcept;

    bool operator==(const GeneralTransferState& other) const;
};

// Whether a send to this target can start with what discovery sees now: a Nearby device must be
// listed, accept transfers and speak protocol version 2; a Direct address always can; a computer's
// pairing link never can.
bool isUsableTarget(const device::ConnectionTarget& target, const device::DiscoveryState& discovery) noexcept;

// Selections are equal when they share one manifest body and agree on everything else.
bool sameSelection(const transfer::SelectedContent& a, const transfer::SelectedContent& b) noexcept;

} // namespace tandrel::ui
