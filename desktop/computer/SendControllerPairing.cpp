// Pairing with a computer from its pairing link: scanned and confirmed, typed, or opened.
#include "desktop/services/Markers.h"
#include "desktop/computer/SendController.h"
#include "runtime/CancelledError.h"
#include "runtime/Text.h"
#include "session/Connector.h"
#include "session/PairUri.h"

#include <algorithm>

namespace tandrel::ios {
namespace {

constexpr const char* kNotAPairingLink = "Bu QR kodu geçerli bir Tandrel eşleme bağlantısı değil.";

} // namespace

// Other texts are dropped without an error. Only the prefix is tested here; a link that starts
// right but is malformed fails later, in runPair's parse.
void SendController::handleUrl(const std::string& url) {
    // Read as connect reads a text: the white space around a link is no part of it.
    const std::string_view link = runtime::trimWhiteSpace(url);
    if (link.starts_with(session::PairUri::kPrefix)) {
        pair(std::string(link));
    }
}

// Both scanner callbacks go back through launchNow before they touch the controller's state. The
// scanner must have been set by whoever built the services.
void SendController::scanQr() {
    launchNow([this] {
        if (state_.busy() || state_.pairing) {
            return;
        }
        services_.scanner->present(
            [this](const std::string& text) { launchNow([this, text] { checkScanned(text); }); },
            [this](const std::string& error) {
                launchNow([this, error] { update([&](ui::TransferUiState& state) { state.error = error; }); });
            });
    });
}

// Parses the text only to prove it and to show name and host. The raw text is kept for
// confirmQrPairing, and runPair parses it again. When the parse throws, an earlier candidate and
// its text stay as they were.
void SendController::checkScanned(const std::string& text) {
    try {
        const auto link = session::PairUri::parse(text);
        scannedPairing_ = text;
        update([&](ui::TransferUiState& state) {
            state.error = std::nullopt;
            state.pairingCandidate = ui::PairingCandidate{link.name(), link.host()};
        });
        refreshLibrary();
    } catch (const std::exception&) {
        update([](ui::TransferUiState& state) { state.error = kNotAPairingLink; });
        Markers::emit("TANDREL_QR_INVALID");
    }
}

void SendController::confirmQrPairing() {
    launchNow([this] {
        if (!scannedPairing_) {
            return;
        }
        // Emptied before pairing starts, so a second confirmation of the same scan finds nothing
        // and returns.
        const std::string text = *std::exchange(scannedPairing_, std::nullopt);
        update([](ui::TransferUiState& state) { state.pairingCandidate = std::nullopt; });
        pair(text);
    });
}

void SendController::cancelQrPairing() {
    launchNow([this] {
        // The kept text goes together with the candidate on screen; otherwise a late confirmation
        // would still pair.
        scannedPairing_ = std::nullopt;
        update([](ui::TransferUiState& state) { state.pairingCandidate = std::nullopt; });
    });
}

void SendController::pair(const std::string& uri) {
    scope_.launch([this, uri](std::stop_token stop) { return runPair(stop, uri); });
}

// Both parameters are taken by value, so they live in the coroutine's frame while it is suspended.
QCoro::Task<> SendController::runPair(std::stop_token stop, std::string uri) {
    const auto notPairing = [this] { update([](ui::TransferUiState& state) { state.pairing = false; }); };
    try {
        // Parsed ahead of the lock: a bad link fails at once, without waiting for a running send.
        const auto link = session::PairUri::parse(uri);
        const std::string localName = services_.deviceName();
        // The same lock that sendUnderLock holds, so a pairing and a send never overlap.
        auto locking = operation_.lock(stop);
        auto guard = co_await locking;
        update([](ui::TransferUiState& state) {
            state.error = std::nullopt;
            state.pairing = true;
        });
        const auto config = services_.sessionConfig;
        auto pairing = onThread(stop, [this, link, localName, config](std::stop_token token) {
            return session::Connector::pair(link, store(), localName, config, token);
        });
        const store::Peer peer = co_await pairing;
        // From here on a send looks its computer up by this key, in targetPeer.
        target_ = peer.static_public;
        rememberComputer(peer.static_public);
        update([&](ui::TransferUiState& state) {
            state.peerName = peer.name;
            state.phase = ui::TransferPhase::SELECTION;
            state.progress = std::nullopt;
            state.stats = std::nullopt;
            state.bytesPerSecond = 0;
        });
        std::string name = peer.name;
        // The name comes from the other computer. One such as "A\nB" is written as "A B", which
        // keeps line breaks out of the marker.
        std::replace(name.begin(), name.end(), '\n', ' ');
        std::replace(name.begin(), name.end(), '\r', ' ');
        Markers::emit("TANDREL_PAIRED name=" + name);
        guard.unlock();
        autoSend();
    } catch (const runtime::CancelledError&) {
        // A cancellation clears the flag and travels on; other failures are shown and end the job
        // normally, clearing the flag below.
        notPairing();
        throw;
    } catch (const std::exception& failure) {
        showError("pair", failure);
    }
    notPairing();
}

} // namespace tandrel::ios
