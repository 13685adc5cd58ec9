#include "desktop/general/IosTransferController.h"

#include "device/DiscoveryTxt.h"

#include "runtime/CancelledError.h"
#include "runtime/Failure.h"

#include <algorithm>
#include <limits>

namespace tandrel::ios {

// What the projection follows of one coordinator: its four flows, and the refresh of the job list
// that runs for it. A value queued from an earlier generation is dropped on arrival.
struct IosTransferController::Generation {
    std::shared_ptr<Coordinator> coordinator;
    std::vector<runtime::Subscription> watches;
    bool jobsChanged = false;
    Job refreshing;
};

void IosTransferController::setCoordinator(std::shared_ptr<Coordinator> coordinator) {
    coordinator_ = coordinator;
    follow(std::move(coordinator));
}

void IosTransferController::follow(std::shared_ptr<Coordinator> coordinator) {
    if (auto previous = std::exchange(generation_, nullptr)) {
        previous->watches.clear();
        previous->refreshing.cancel();
    }
    if (coordinator == nullptr) {
        return;
    }
    auto generation = std::make_shared<Generation>();
    generation->coordinator = coordinator;
    generation_ = generation;
    std::weak_ptr<Generation> weak = generation;
    // Each value only crosses to the main thread here; what it changes is decided there, and only
    // while its coordinator is still the one followed.
    const auto hop = [this, weak](std::function<void()> apply) {
        post([this, weak, apply = std::move(apply)] {
            const auto current = weak.lock();
            if (current != nullptr && current == generation_) {
                apply();
            }
        });
    };
    generation->watches.push_back(coordinator->jobs().subscribe(
        [this, hop, weak](const transfer::TransferJobList&) { hop([this, weak] { jobsChanged(weak.lock()); }); }));
    generation->watches.push_back(coordinator->verification().subscribe(
        [this, hop](const std::shared_ptr<transfer::IdentityConfirmation>& confirmation) {
            hop([this, confirmation] { showIdentity(confirmation); });
        }));
    generation->watches.push_back(
        coordinator->incoming().subscribe([this, hop](const std::shared_ptr<transfer::IncomingTransfer>& incoming) {
            hop([this, incoming] { showIncoming(incoming); });
        }));
    generation->watches.push_back(
        coordinator->unavailableContent().subscribe([this, hop](const Coordinator::UnavailableMap& unavailable) {
            hop([this, unavailable] { showUnavailable(unavailable); });
        }));
}

void IosTransferController::jobsChanged(const std::shared_ptr<Generation>& generation) {
    // One copy of the list for both: it holds every job's results, however many.
    const auto jobs = generation->coordinator->jobs().value();
    clearSettledConnectionError(jobs.jobs());
    clearSettledResumeRefusal(jobs.jobs());
    generation->jobsChanged = true;
    if (!generation->refreshing.active()) {
        generation->refreshing = scope_.launch(
            [this, generation](std::stop_token stop) { return runJobRefreshes(std::move(stop), generation); });
    }
}

// Lists that arrive while a refresh runs collapse into one more refresh, which reads the latest.
// A failed refresh is reported and the projection goes on: the next list is refreshed as usual.
QCoro::Task<> IosTransferController::runJobRefreshes(std::stop_token stop, std::shared_ptr<Generation> generation) {
    while (generation->jobsChanged) {
        generation->jobsChanged = false;
        try {
            auto refreshing = refreshDetails(stop, generation->coordinator);
            co_await refreshing;
        } catch (const runtime::CancelledError&) {
            throw;
        } catch (const std::exception& failure) {
            report(failure);
        }
    }
}

void IosTransferController::showIdentity(const std::shared_ptr<transfer::IdentityConfirmation>& confirmation) {
    std::optional<ui::IdentityPrompt> prompt;
    if (confirmation != nullptr) {
        prompt = ui::IdentityPrompt{confirmation->id(), confirmation->deviceName(), confirmation->challenge().code()};
    }
    update([&prompt](ui::GeneralTransferState& state) { state.identity = prompt; });
}

void IosTransferController::showIncoming(const std::shared_ptr<transfer::IncomingTransfer>& incoming) {
    std::optional<ui::ReceivePrompt> prompt;
    if (incoming != nullptr) {
        const transfer::TransferManifest manifest = incoming->manifest();
        ui::ReceivePrompt made;
        made.jobId = transfer::TransferJob::incoming(manifest, incoming->sender()).id();
        made.name = incoming->senderName();
        made.items = static_cast<std::int32_t>(manifest.entries().size());
        made.bytes = manifest.totalBytes();
        made.destination = destinationLabel();
        for (const auto& entry : manifest.entries()) {
            made.names.push_back(entry.relativePath());
        }
        prompt = std::move(made);
    }
    update([&prompt](ui::GeneralTransferState& state) { state.incoming = prompt; });
}

namespace {

// The name the device behind a target announces now, when discovery lists it.
std::optional<std::string> announcedName(const device::ConnectionTarget& target,
                                         const device::DiscoveryState& discovery) {
    const auto* nearby = target.as<device::ConnectionTarget::Nearby>();
    const auto* direct = target.as<device::ConnectionTarget::Direct>();
    for (const auto& device : discovery.devices()) {
        const bool same = nearby != nullptr ? device.serviceId() == nearby->serviceId()
                                            : direct != nullptr && direct->identityHint() &&
                                                  device.advertisement().identityHint() == *direct->identityHint();
        if (same) {
            return device.advertisement().name();
        }
    }
    return std::nullopt;
}

} // namespace

void IosTransferController::showUnavailable(const Coordinator::UnavailableMap& unavailable) {
    if (unavailable.empty()) {
        return;
    }
    // In the order of the sends: the job list is newest first; a job it no longer holds goes last.
    const std::vector<transfer::TransferJob> jobs = currentJobs();
    const auto sendOrder = [&jobs](const std::string& id) {
        const auto found =
            std::find_if(jobs.begin(), jobs.end(), [&id](const transfer::TransferJob& job) { return job.id() == id; });
        return found == jobs.end() ? std::ptrdiff_t(-1) : std::distance(found, jobs.end());
    };
    std::vector<std::pair<std::ptrdiff_t, const std::vector<transfer::UnavailableContent>*>> sends;
    for (const auto& [jobId, items] : unavailable) {
        const std::ptrdiff_t position = sendOrder(jobId);
        sends.emplace_back(position < 0 ? std::numeric_limits<std::ptrdiff_t>::max() : position, &items);
    }
    std::stable_sort(sends.begin(), sends.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    std::string text = "Kaynaklara erişilemiyor:";
    for (const auto& send : sends) {
        for (const auto& item : *send.second) {
            text += "\n" + item.name();
        }
    }
    update([&text](ui::GeneralTransferState& state) { state.error = text; });
}

// A failure to recompute the connect link is reported; the next discovery change comes through.
void IosTransferController::discoveryChanged(const device::DiscoveryState& discovery) {
    const device::DiscoveryState before = state_.value().discovery;
    update([&discovery](ui::GeneralTransferState& state) {
        state.discovery = discovery;
        // The chosen receiver is named as the device now announces itself, as the list shows it.
        if (state.selectedDevice) {
            if (const auto name = announcedName(state.selectedDevice->target, discovery)) {
                state.selectedDevice->name = *name;
            }
        }
    });
    // A device seen again, or a network back, may let the jobs cut off from it go on at once.
    std::vector<std::optional<std::string>> signs;
    if (before.status() == device::DiscoveryStatus::NETWORK_UNAVAILABLE &&
        discovery.status() != device::DiscoveryStatus::NETWORK_UNAVAILABLE) {
        signs.emplace_back(std::nullopt);
    }
    std::set<std::string> known;
    for (const auto& device : before.devices()) {
        known.insert(device.advertisement().identityHint());
    }
    for (const auto& device : discovery.devices()) {
        if (!known.contains(device.advertisement().identityHint())) {
            signs.emplace_back(device.advertisement().identityHint());
        }
    }
    if (auto coordinator = generation_ ? generation_->coordinator : nullptr; coordinator && !signs.empty()) {
        perform([coordinator = std::move(coordinator), signs = std::move(signs)](std::stop_token stop) {
            return runPeersReachable(std::move(stop), coordinator, signs);
        });
    }
    try {
        refreshAddress();
    } catch (const std::exception& failure) {
        report(failure);
    }
    renamePeers(discovery);
}

// A trusted device that announces itself under another name keeps that name from now on, when it
// announces an endpoint at which a session last proved its key. The hint alone is no proof: anyone
// can announce it; the nearby list shows such announcements as they are.
void IosTransferController::renamePeers(const device::DiscoveryState& discovery) {
    PeerNames renamed;
    for (const auto& peer : state_.value().peers) {
        const std::string hint = device::DiscoveryTxt::identityHint(peer.identity);
        for (const auto& device : discovery.devices()) {
            const auto& advertisement = device.advertisement();
            if (advertisement.identityHint() == hint && advertisement.name() != peer.name) {
                renamed.push_back(Announcement{peer.identity, advertisement.name(), device.endpoints()});
            }
        }
    }
    if (renamed.empty() || store_ == nullptr || coordinator_ == nullptr) {
        return;
    }
    perform([this, renamed, store = store_, coordinator = coordinator_](std::stop_token stop) {
        return runRenamePeers(std::move(stop), renamed, store, coordinator);
    });
}

QCoro::Task<> IosTransferController::runRenamePeers(std::stop_token stop, PeerNames renamed,
                                                    std::shared_ptr<store::Store> store,
                                                    std::shared_ptr<Coordinator> coordinator) {
    auto renaming = onPool(stop, [store, renamed] {
        bool changed = false;
        try {
            for (const auto& announcement : renamed) {
                const auto peer = store->peerByKey(announcement.identity.bytes());
                if (!peer || !peer->last_host || !peer->last_port) {
                    continue;
                }
                const auto proven =
                    std::find_if(announcement.endpoints.begin(), announcement.endpoints.end(),
                                 [&peer](const device::DeviceEndpoint& endpoint) {
                                     return endpoint.host() == *peer->last_host && endpoint.port() == *peer->last_port;
                                 });
                if (proven != announcement.endpoints.end()) {
                    changed = store->renamePeer(announcement.identity, announcement.name) || changed;
                }
            }
        } catch (const runtime::Failure&) {
            // A store closed by a teardown meanwhile: the names are tried again at the next change.
        }
        return changed;
    });
    const bool changed = co_await renaming;
    if (!changed) {
        co_return;
    }
    auto refreshing = refreshDetails(stop, coordinator);
    co_await refreshing;
}

QCoro::Task<> IosTransferController::runPeersReachable(std::stop_token stop, std::shared_ptr<Coordinator> coordinator,
                                                       std::vector<std::optional<std::string>> signs) {
    auto telling = onPool(stop, [coordinator, signs] {
        for (const auto& sign : signs) {
            coordinator->peerReachable(sign);
        }
    });
    co_await telling;
}

} // namespace tandrel::ios
