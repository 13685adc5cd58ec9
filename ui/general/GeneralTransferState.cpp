/*
 * Answers the questions the general screen asks of one snapshot: how much content is picked,
 * whether a send may start, which jobs still live, and whether two snapshots are the same. The
 * functions keep no state and recompute from the fields on each call. canSend() leans on
 * isUsableTarget() for the receiver, totalBytes() on knownBytes() for the sum, and operator== on
 * sameSelection() for the picked content.
 */
#include "ui/general/GeneralTransferState.h"

#include <algorithm>
#include <limits>

namespace tandrel::ui {
namespace {

// The protocol version a device-to-device send speaks.
constexpr std::int32_t kSendProtocolVersion = 2;

// The four-iterator form of std::equal also compares the lengths, so a list that is only a prefix
// of the other counts as different and nothing is read past its end.
template <class T, class Same> bool sameLists(const std::vector<T>& a, const std::vector<T>& b, Same same) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
}

} // namespace

bool isUsableTarget(const device::ConnectionTarget& target, const device::DiscoveryState& discovery) noexcept {
    if (const auto* nearby = target.as<device::ConnectionTarget::Nearby>()) {
        // An empty device list gives false, so a device chosen earlier stops being usable once
        // discovery no longer lists its service id.
        return std::any_of(discovery.devices().begin(), discovery.devices().end(), [&](const auto& device) {
            return device.serviceId() == nearby->serviceId() && device.advertisement().acceptingTransfers() &&
                   device.advertisement().versions().contains(kSendProtocolVersion);
        });
    }
    return target.as<device::ConnectionTarget::Direct>() != nullptr;
}

bool sameSelection(const transfer::SelectedContent& a, const transfer::SelectedContent& b) noexcept {
    return a.manifest().sameAs(b.manifest()) && a.sources() == b.sources() && a.unavailable() == b.unavailable() &&
           a.allowPartialSelection() == b.allowPartialSelection();
}

std::int32_t GeneralTransferState::itemCount() const noexcept {
    constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    std::size_t count = 0;
    for (const auto& selection : selections) {
        // The room left is taken before adding, so count never passes kMax and the subtraction
        // cannot wrap. With count at kMax - 2 and five more entries, only 2 are added and later
        // selections add 0.
        count += std::min(selection.manifest().entries().size(), kMax - count);
    }
    return static_cast<std::int32_t>(count);
}

std::int64_t GeneralTransferState::knownBytes() const noexcept {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t sum = 0;
    for (const auto& selection : selections) {
        // Clamping the addend rather than the result avoids signed overflow, which would be
        // undefined behaviour. It relies on sizes that are not negative.
        sum += std::min(selection.manifest().knownBytes(), kMax - sum);
    }
    return sum;
}

std::optional<std::int64_t> GeneralTransferState::totalBytes() const noexcept {
    // all_of is true for an empty list, which is how no selection ends up as a total of 0 instead
    // of none.
    const bool allKnown = std::all_of(selections.begin(), selections.end(),
                                      [](const auto& selection) { return selection.manifest().totalBytes(); });
    if (!allKnown) {
        return std::nullopt;
    }
    return knownBytes();
}

bool GeneralTransferState::canSend() const noexcept {
    // The check of selectedDevice must stay first, because the next operand dereferences it.
    return selectedDevice && isUsableTarget(selectedDevice->target, discovery) && ready && !selectionBusy &&
           !selections.empty() && unavailable.empty();
}

std::vector<GeneralJob> GeneralTransferState::active() const {
    std::vector<GeneralJob> live;
    std::copy_if(jobs.begin(), jobs.end(), std::back_inserter(live),
                 [](const auto& job) { return !job.job.terminal(); });
    return live;
}

bool GeneralTransferState::hasRunningWork() const noexcept {
    return legacyReceiving || std::any_of(jobs.begin(), jobs.end(), [](const GeneralJob& job) {
               return !job.job.terminal() && job.job.state() != transfer::TransferJobState::PAUSED;
           });
}

// Each field is listed by hand, so a field added to the struct has to be added here too, or a
// change in it alone would compare as equal. Selections go through sameSelection(), the other
// fields through their own ==.
bool GeneralTransferState::operator==(const GeneralTransferState& other) const {
    return name == other.name && destination == other.destination && destinationLabel == other.destinationLabel &&
           destinationEditable == other.destinationEditable && legacyPairingOnly == other.legacyPairingOnly &&
           ready == other.ready && receiving == other.receiving && discovery == other.discovery &&
           selectedDevice == other.selectedDevice && sameLists(selections, other.selections, sameSelection) &&
           unavailable == other.unavailable && selectionBusy == other.selectionBusy && jobs == other.jobs &&
           legacyHistory == other.legacyHistory && peers == other.peers && identity == other.identity &&
           incoming == other.incoming && error == other.error && notice == other.notice &&
           savingToGallery == other.savingToGallery && legacyReceiving == other.legacyReceiving &&
           connectionAddress == other.connectionAddress && textPreview == other.textPreview;
}

} // namespace tandrel::ui
