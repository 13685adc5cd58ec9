#include "desktop/general/IosTransferController.h"
#include "desktop/computer/SendController.h"

#include "desktop/services/IosQrCode.h"
#include "desktop/services/Markers.h"
#include "desktop/shell/RootView.h"
#include "ui/general/GeneralTransferApp.h"
#include "ui/computer/TransferApp.h"

#include <QQuickWindow>

namespace tandrel::ios {
namespace {

// Written once per process, at the first frame after the first root view, even when a later
// window shows another root.
bool firstFrameEmitted = false;

} // namespace

RootView::RootView(IosTransferController& transfers, SendController& computerMode, OutsidePairingPrompt& outsidePairing,
                   std::shared_ptr<PickerSystem> pickers, QObject* parent)
    : QObject(parent), transfers_(transfers), computerMode_(computerMode), outsidePairing_(outsidePairing),
      general_(std::make_unique<ui::GeneralTransferApp>(transfers)),
      computer_(std::make_unique<ui::TransferApp>(computerMode)),
      qrDialog_([&transfers] { transfers.dismissQr(); }, [](const std::string& link) { return encodeIosQr(link); }),
      picker_(transfers, std::move(pickers)) {
    transfers_.setOnChooseContent([this](ui::ContentChoice choice) { picker_.choose(choice); });
    // The receive folder as it is when the user asks, not when this was set.
    transfers_.setOnOpenDestination([this] { picker_.openDirectory(transfers_.state().value().destination); });
    transfers_.setOnOpenFile([this](const QUrl& url) { picker_.openFile(url); });

    connect(&computerMode_, &SendController::stateChanged, this, &RootView::computerChanged);
    computerChanged();

    // Each flow's value goes on with one queued hop; nothing here calls back into a controller.
    stateWatch_ = transfers_.state().subscribe(
        [general = general_.get()](const ui::GeneralTransferState& state) { general->publish(state); });
    legacyWatch_ = transfers_.legacy().subscribe([this](bool legacy) {
        QMetaObject::invokeMethod(
            this,
            [this, legacy] {
                if (legacy != legacy_) {
                    legacy_ = legacy;
                    Q_EMIT legacyChanged();
                }
            },
            Qt::QueuedConnection);
    });
    qrWatch_ = transfers_.qr().subscribe([this](const std::optional<std::string>& link) {
        QMetaObject::invokeMethod(
            this, [this, link] { qrDialog_.showLink(link); }, Qt::QueuedConnection);
    });
    discoveryWatch_ =
        computerMode_.discovery().state().subscribe([computer = computer_.get()](const device::DiscoveryState& state) {
            computer->publishDiscovery(state.status());
        });
}

RootView::~RootView() {
    discoveryWatch_.reset();
    qrWatch_.reset();
    legacyWatch_.reset();
    stateWatch_.reset();
    transfers_.setOnChooseContent({});
    transfers_.setOnOpenDestination({});
    transfers_.setOnOpenFile({});
}

QString RootView::backText() const {
    return QStringLiteral("Genel aktarıma dön");
}

QObject* RootView::general() const {
    return general_.get();
}

QObject* RootView::computer() const {
    return computer_.get();
}

void RootView::attach(QQuickWindow* window) {
    // frameSwapped comes from the render thread; the marker is written on the main thread.
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [] {
            if (!firstFrameEmitted) {
                firstFrameEmitted = true;
                Markers::emit("TANDREL_FIRST_FRAME");
            }
        },
        Qt::QueuedConnection);
}

void RootView::leaveLegacy() {
    transfers_.leaveLegacy();
}

void RootView::computerChanged() {
    const ui::TransferUiState& state = computerMode_.state();
    computer_->publish(state);
    const bool enabled = !state.busy() && !state.pairing;
    if (enabled != backEnabled_) {
        backEnabled_ = enabled;
        Q_EMIT backEnabledChanged();
    }
}

} // namespace tandrel::ios
