#include "desktop/general/IosTransferController.h"

#include "desktop/general/ComputerModeLink.h"
#include "device/ConnectionTarget.h"
#include "runtime/Failure.h"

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
    const std::string name =
        direct != nullptr ? direct->name() : std::string(device::ConnectionTarget::Direct::kDefaultName);
    update([&](ui::GeneralTransferState& state) { state.selectedDevice = ui::SelectedDevice{name, target}; });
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
