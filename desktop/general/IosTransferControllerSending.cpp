#include "desktop/general/IosTransferController.h"

#include "desktop/general/GeneralFailureText.h"

#include "runtime/Failure.h"
#include "session/TransportException.h"
#include "transfer/model/ContentManifestBuilder.h"
#include "transfer/stream/RequestTooLarge.h"

#include <algorithm>
#include <utility>

namespace tandrel::ios {
namespace {

std::vector<std::string> selectionIds(const ui::GeneralTransferState& state) {
    std::vector<std::string> ids;
    for (const auto& selection : state.selections) {
        ids.push_back(selection.manifest().transferId());
    }
    return ids;
}

} // namespace

void IosTransferController::selectDevice(const std::string& serviceId) {
    perform([this, serviceId](std::stop_token stop) { return runSelectDevice(std::move(stop), serviceId); });
}

QCoro::Task<> IosTransferController::runSelectDevice(std::stop_token stop, std::string id) {
    const device::DiscoveryState discovery = discovery_->state().value();
    const auto found = std::find_if(discovery.devices().begin(), discovery.devices().end(),
                                    [&id](const device::DiscoveredDevice& device) { return device.serviceId() == id; });
    if (found == discovery.devices().end()) {
        throw runtime::ArgumentError("no discovered device has this service id");
    }
    const device::DeviceAdvertisement& advertisement = found->advertisement();
    // The row of a device that does not receive says so when tapped, rather than nothing.
    if (!advertisement.acceptingTransfers()) {
        throw DeviceNotReceiving();
    }
    if (!advertisement.versions().contains(2)) {
        throw session::DeviceUpdateRequired();
    }
    update([&](ui::GeneralTransferState& state) {
        state.selectedDevice = ui::SelectedDevice{advertisement.name(), device::ConnectionTarget::Nearby(id)};
    });
    const ui::GeneralTransferState current = state_.value();
    if (!current.selections.empty() && current.unavailable.empty() && !current.selectionBusy) {
        auto sending = enqueue(stop, selectionIds(current));
        co_await sending;
    }
}

// A tap waits for a send still being handed over; when that send took every selection this tap
// saw, the tap has nothing left to do and says nothing.
void IosTransferController::send() {
    perform([this, tapped = selectionIds(state_.value())](std::stop_token stop) {
        return enqueue(std::move(stop), tapped);
    });
}

// Joins every selection into one new transfer and hands it to the coordinator. The media copies
// and share drafts behind the selections are bound to the new transfer first; when the hand-over
// fails the drafts are unbound again and the selections stay for another try.
QCoro::Task<> IosTransferController::enqueue(std::stop_token stop, std::vector<std::string> tapped) {
    auto submitLocking = submitting_.lock(stop);
    auto submitGuard = co_await submitLocking;
    auto lifecycleLocking = lifecycle_.lock(stop);
    auto lifecycleGuard = co_await lifecycleLocking;

    const ui::GeneralTransferState current = state_.value();
    const bool alreadySent =
        !tapped.empty() && std::none_of(current.selections.begin(), current.selections.end(),
                                        [&tapped](const transfer::SelectedContent& selection) {
                                            return std::find(tapped.begin(), tapped.end(),
                                                             selection.manifest().transferId()) != tapped.end();
                                        });
    if (alreadySent) {
        co_return;
    }
    if (!current.canSend()) {
        throw runtime::ArgumentError("nothing can be sent now");
    }
    if (!current.selectedDevice) {
        throw runtime::StateError("no device is selected");
    }
    const ui::SelectedDevice device = *current.selectedDevice;
    std::vector<std::string> folders;
    std::vector<std::string> draftIds;
    for (const auto& selection : current.selections) {
        const std::string& id = selection.manifest().transferId();
        if (const auto owned = selectionCopies_.find(id); owned != selectionCopies_.end()) {
            for (const auto& folder : owned->second) {
                if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
                    folders.push_back(folder);
                }
            }
        }
        if (const auto share = selectionShares_.find(id); share != selectionShares_.end()) {
            if (std::find(draftIds.begin(), draftIds.end(), share->second) == draftIds.end()) {
                draftIds.push_back(share->second);
            }
        }
    }
    // Joining and measuring take time in proportion to the entries: they run on a thread of their
    // own, off the main thread. The selections share their manifests and references, so handing
    // them over copies little.
    auto joining = onThread(stop, [selections = current.selections, partial = partialAllowed_] {
        transfer::SelectedContent joined = transfer::joinSelections(selections, partial);
        // Selections that fit one by one may not fit together: refused before anything is bound.
        transfer::requireOneMessage(joined.manifest());
        return joined;
    });
    const transfer::SelectedContent content = co_await joining;
    const std::string transferId = content.manifest().transferId();

    auto binding = onPool(stop, [this, folders, transferId] { copies_.bind(folders, transferId); });
    co_await binding;
    backgroundRequests_.insert(transferId);
    std::exception_ptr failure;
    try {
        if (shareDrafts_ != nullptr && !draftIds.empty()) {
            auto bindingDrafts =
                onPool(stop, [drafts = shareDrafts_, draftIds, transferId] { drafts->bind(draftIds, transferId); });
            co_await bindingDrafts;
        }
        const auto coordinator = coordinator_;
        if (coordinator == nullptr) {
            throw runtime::StateError("the transfer stack is not running");
        }
        auto handing = onPool(stop, [coordinator, content, device](std::stop_token inner) {
            coordinator->enqueue(content, device.target, device.name, inner);
        });
        co_await handing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        backgroundRequests_.erase(transferId);
        if (shareDrafts_ != nullptr && !draftIds.empty()) {
            try {
                auto unbinding =
                    onPool(std::stop_token(), [drafts = shareDrafts_, draftIds] { drafts->unbind(draftIds); });
                co_await unbinding;
            } catch (...) {
                runtime::attachSuppressed(failure, std::current_exception());
            }
        }
        std::rethrow_exception(failure);
    }

    copies_.release(folders);
    std::set<std::string> used;
    for (const auto& selection : current.selections) {
        used.insert(selection.manifest().transferId());
    }
    update([&used](ui::GeneralTransferState& state) {
        std::erase_if(state.selections, [&used](const transfer::SelectedContent& selection) {
            return used.contains(selection.manifest().transferId());
        });
        state.unavailable.clear();
        state.error.reset();
    });
    for (const auto& id : used) {
        selectionCopies_.erase(id);
    }
    for (const auto& id : used) {
        selectionShares_.erase(id);
    }
}

} // namespace tandrel::ios
