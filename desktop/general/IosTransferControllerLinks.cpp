/*
 * Turns a typed, scanned or opened link into the receiver of the next send, and shows this
 * device's own link as a QR code. Text from connect, handleUrl and scanQr runs through runConnect,
 * which either enters the computer mode or puts a target into the selectedDevice state. For an
 * address without an identity, pairedAt looks for a likely name, first in discovery and then in
 * the store.
 */
#include "desktop/general/IosTransferController.h"

#include "desktop/general/ComputerModeLink.h"
#include "device/ConnectionTarget.h"
#include "device/DiscoveryTxt.h"
#include "runtime/Failure.h"

#include <algorithm>

namespace tandrel::ios {

void IosTransferController::connect(const std::string& value) {
    perform([this, value](std::stop_token stop) { return runConnect(std::move(stop), value); });
}

void IosTransferController::handleUrl(const std::string& url) {
    connect(url);
}

// A computer's pairing link hands the app to the computer mode; any other target becomes the
// receiver of the next send, without connecting yet.
QCoro::Task<> IosTransferController::runConnect(std::stop_token stop, std::string text) {
    if (auto link = computerModeLink(text)) {
        auto entering = enterLegacy(stop, std::move(link));
        co_await entering;
        co_return;
    }
    const device::ConnectionTarget target = device::ConnectionTarget::parse(text);
    const auto* direct = target.as<device::ConnectionTarget::Direct>();
    std::string name = direct != nullptr ? direct->name() : std::string(device::ConnectionTarget::Direct::kDefaultName);
    // A target with an identity hint keeps the name it carries; only a bare address is looked up.
    // Without a match the target's own name stays.
    if (direct != nullptr && !direct->identityHint()) {
        auto matching = pairedAt(stop, direct->endpoint());
        if (const auto paired = co_await matching) {
            name = *paired;
        }
    }
    // The name found is only a label: the target is stored as parsed, so a wrong guess does not
    // change where the send goes.
    update([&](ui::GeneralTransferState& state) { state.selectedDevice = ui::SelectedDevice{name, target}; });
}

// A typed address names no device; the paired device that discovery lists there, or that was
// last reached there, is the likely one, and the handshake of the send tells for sure.
QCoro::Task<std::optional<std::string>> IosTransferController::pairedAt(std::stop_token stop,
                                                                        device::DeviceEndpoint endpoint) {
    // One copy of the state serves both loops, so devices and peers come from the same moment.
    const ui::GeneralTransferState current = state_.value();
    for (const auto& device : current.discovery.devices()) {
        const auto& endpoints = device.endpoints();
        if (std::find(endpoints.begin(), endpoints.end(), endpoint) == endpoints.end()) {
            continue;
        }
        for (const auto& peer : current.peers) {
            // Discovery carries only a hint, so the peer's identity is turned into one for the
            // comparison. If no peer fits, the search goes on with the next device and finally the
            // store.
            if (device::DiscoveryTxt::identityHint(peer.identity) == device.advertisement().identityHint()) {
                co_return peer.name;
            }
        }
    }
    if (store_ == nullptr) {
        co_return std::nullopt;
    }
    auto reading = onPool(stop, [store = store_, endpoint]() -> std::optional<std::string> {
        for (const auto& peer : store->peers()) {
            // Host and port must both match: a peer last reached on port 5000 is not found for
            // port 5001 of the same host. The first match wins.
            if (peer.last_host == endpoint.host() && peer.last_port == std::int64_t{endpoint.port()}) {
                return peer.name;
            }
        }
        return std::nullopt;
    });
    co_return co_await reading;
}

void IosTransferController::showQr(bool legacy) {
    perform([this, legacy](std::stop_token stop) { return runShowQr(std::move(stop), legacy); });
}

QCoro::Task<> IosTransferController::runShowQr(std::stop_token stop, bool legacy) {
    if (legacy) {
        auto entering = enterLegacy(stop, std::nullopt);
        co_await entering;
        co_return;
    }
    // The address is refreshed first, so the code is not built from an outdated link.
    refreshAddress();
    const auto link = state_.value().connectionAddress;
    if (!link) {
        throw runtime::StateError("no connect link is known");
    }
    qr_.set(link);
}

void IosTransferController::dismissQr() {
    qr_.set(std::nullopt);
}

void IosTransferController::scanQr() {
    if (scanner_ == nullptr) {
        showError(QrScanner::kCannotPresent);
        return;
    }
    // Scanning can outlast the controller, so both callbacks test the weak pointer before they
    // touch `this`.
    std::weak_ptr<int> alive = alive_;
    scanner_->present(
        [this, alive](const std::string& payload) {
            if (!alive.expired()) {
                connect(payload);
            }
        },
        [this, alive](const std::string& text) {
            if (!alive.expired()) {
                showError(text);
            }
        });
}

} // namespace tandrel::ios
