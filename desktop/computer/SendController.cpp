/*
 * Runs the computer mode's start-up, discovery, library counting and on-screen choices as tasks of
 * one scope. Slow work goes to the pool through onPool; its results return to the main loop, where
 * update() swaps in a new snapshot and signals the change. Start-up looks up the paired computer
 * under operation_, imports the last transfer, then has the library counted and, if a computer was
 * found, calls autoSend(). Failures meet in showError, except those of discovery and of opening
 * the settings, which set their own texts.
 */
#include "desktop/computer/SendController.h"

#include "crypto/X25519.h"
#include "device/DeviceIdentity.h"
#include "device/DiscoveryTxt.h"
#include "desktop/services/IosPaths.h"
#include "desktop/services/LastTransfer.h"
#include "desktop/services/Markers.h"
#include "runtime/CancelledError.h"
#include "runtime/Failure.h"
#include "session/PairUriException.h"
#include "session/TransportException.h"
#include "transfer/files/PhotoFailures.h"
#include "transfer/files/PhotoKitAssetSource.h"

#include <algorithm>
#include <limits>

namespace tandrel::ios {
namespace {

constexpr const char* kAccessText = "Fotoğraf ve videolarına erişim izni gerekli.";
constexpr const char* kGenericText = "İşlem tamamlanamadı. Bağlantıyı kontrol edip yeniden dene.";
// Shown when pairing ends in HandshakeRejected; other pairing failures, apart from a malformed
// link, get the text below.
constexpr const char* kPairRejectedText =
    "QR kodu geçersiz, kullanılmış veya süresi dolmuş. Bilgisayarında QR kodunu yenileyip tekrar tara.";
constexpr const char* kPairFailedText = "Eşleme tamamlanamadı. Aynı Wi-Fi ağına bağlı olduğunu ve bilgisayarındaki "
                                        "alıcının açık olduğunu kontrol et.";
// A typed or opened text that is no pairing link, or a malformed one: no network was tried.
constexpr const char* kNotAPairingLinkText = "Bu bağlantı geçerli bir Tandrel eşleme bağlantısı değil.";
constexpr const char* kDiscoveryText = "Yerel ağ keşfi başlatılamadı.";
constexpr const char* kSettingsText = "Ayarlar açılamadı.";

// Takes the function by value so that the coroutine frame owns it. With no co_await inside, the
// work runs in one go and no other main-loop task can come between its check and its change.
QCoro::Task<> runNow(std::function<void()> work) {
    work();
    co_return;
}

QCoro::Task<> poolTask(std::stop_token stop, std::function<void()> work) {
    auto call = onPool(stop, std::move(work));
    co_await call;
}

// Narrows a count to the 32 bits of the UI state: 3000000000 becomes 2147483647 and -1 becomes 0,
// where a bare cast would turn 3000000000 negative.
std::int32_t countOf(std::int64_t count) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 0, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

// The discovery service is taken from services_, not from the parameter, which has been moved from
// by then. This relies on services_ being declared before discovery_.
SendController::SendController(SendControllerServices services)
    : services_(std::move(services)), discovery_(std::move(services_.discovery)) {}

SendController::~SendController() {
    // Tasks may still be using the store, so they have to end before it is closed. The pointer is
    // null when no task ever opened it.
    scope_.drain();
    if (store_ != nullptr) {
        store_->close();
    }
}

// Works on a copy and compares it with the current snapshot, so a change that alters nothing emits
// no signal. The new state is in place before the signal, so a slot that calls state() reads the
// new values.
void SendController::update(const std::function<void(ui::TransferUiState&)>& change) {
    ui::TransferUiState next = state_;
    change(next);
    if (next == state_) {
        return;
    }
    state_ = std::move(next);
    Q_EMIT stateChanged();
}

Job SendController::launchNow(std::function<void()> work) {
    return scope_.launch([work = std::move(work)](std::stop_token) { return runNow(work); });
}

// The lock is held through the opening, so two pool tasks that arrive together share one store. If
// opening throws, store_ stays null and the next call tries again.
store::Store& SendController::store() {
    std::lock_guard lock(storeMutex_);
    if (store_ == nullptr) {
        try {
            ensureIosDirectory(services_.stateDirectory);
        } catch (const runtime::Failure& failure) {
            // Rethrown as the transfer layer's own type, with a fixed text when the failure has
            // none.
            throw transfer::IOException(failure.message().empty() ? "state directory creation failed"
                                                                  : failure.message());
        }
        store_ = store::openStore(services_.stateDirectory);
    }
    return *store_;
}

std::optional<std::vector<std::uint8_t>> SendController::rememberedComputer() const {
    const QByteArray hex = services_.userDefaults()->value(QString::fromUtf8(kComputerKey)).toByteArray();
    const QByteArray key = QByteArray::fromHex(hex);
    // fromHex skips characters that are not hex digits, so the key is turned back into hex and
    // compared. "abc" decodes to 0a bc, which gives "0abc" and is refused; "0AFF" passes because
    // case is levelled first.
    if (hex.isEmpty() || key.toHex() != hex.toLower()) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(key.begin(), key.end());
}

void SendController::rememberComputer(const std::vector<std::uint8_t>& key) const {
    const auto defaults = services_.userDefaults();
    defaults->setValue(QString::fromUtf8(kComputerKey),
                       QByteArray(reinterpret_cast<const char*>(key.data()), static_cast<qsizetype>(key.size()))
                           .toHex());
    // Pushes the key out to the settings at once instead of at Qt's next scheduled write.
    defaults->sync();
}

std::optional<ui::TransferRecord> SendController::readLastTransfer() const {
    return ios::readLastTransfer(*services_.userDefaults());
}

// Denied photo access is handled first and alike for every stage: it returns the screen to
// SELECTION. Otherwise the stage decides: "send" also pauses the transfer, "pair" picks one of
// three texts, and the rest change the error text alone.
void SendController::showError(std::string_view stage, const std::exception& failure) {
    if (dynamic_cast<const transfer::PhotoAccessDenied*>(&failure) != nullptr) {
        update([](ui::TransferUiState& state) {
            state.photoAccess = ui::PhotoAccess::DENIED;
            state.phase = ui::TransferPhase::SELECTION;
            state.error = kAccessText;
        });
    } else {
        const bool rejected = dynamic_cast<const session::HandshakeRejected*>(&failure) != nullptr;
        const bool notALink = dynamic_cast<const session::PairUriException*>(&failure) != nullptr;
        update([&](ui::TransferUiState& state) {
            if (stage == "send") {
                state.phase = ui::TransferPhase::PAUSED;
                // A stopped send must not go on showing its last speed.
                state.bytesPerSecond = 0;
            }
            if (stage == "pair") {
                state.error = notALink ? kNotAPairingLinkText : rejected ? kPairRejectedText : kPairFailedText;
            } else {
                state.error = kGenericText;
            }
        });
    }
    // The marker carries the failure's type name, not its message.
    Markers::emit("TANDREL_ERROR stage=" + std::string(stage) + " detail=" + std::string(runtime::typeNameOf(failure)));
}

void SendController::start() {
    scope_.launch([this](std::stop_token stop) { return runStart(stop); });
}

QCoro::Task<> SendController::runStart(std::stop_token stop) {
    if (started_) {
        co_return;
    }
    // Set before the first co_await, so a second start() that arrives while this one waits for the
    // lock returns at once. It is not cleared on failure, so start-up runs once per controller.
    started_ = true;
    try {
        std::optional<store::Peer> peer;
        {
            // The block releases the lock before the import and autoSend(), since a send takes the
            // same mutex.
            auto locking = operation_.lock(stop);
            auto guard = co_await locking;
            // Only a computer paired through this mode; a device of the general mode never is one.
            auto lookup = onPool(stop, [this, remembered = rememberedComputer()] { return targetPeer(remembered); });
            peer = co_await lookup;
        }
        if (peer) {
            target_ = peer->static_public;
        }
        const auto record = readLastTransfer();
        if (record) {
            // Done on the pool because store() may have to open the store first.
            auto import = onPool(stop, [this, record] { importLegacyHistory(store(), *record); });
            co_await import;
        }
        update([&](ui::TransferUiState& state) {
            state.peerName = peer ? std::optional<std::string>(peer->name) : std::nullopt;
            state.lastTransfer = record;
        });
        // Comes before autoSend() because refreshLibrary() skips the count once the state is busy.
        refreshLibrary();
        if (peer) {
            autoSend();
        }
    } catch (const runtime::CancelledError&) {
        // Cancellation is passed on ahead of the general handler, so that it never appears as an
        // error on the screen.
        throw;
    } catch (const std::exception& failure) {
        showError("send", failure);
    }
}

// The earlier browse task is cancelled first, so a repeated call replaces it.
void SendController::startDiscovery() {
    discoveryJob_.cancel();
    discoveryJob_ = scope_.launch([this](std::stop_token stop) { return runDiscovery(stop); });
}

QCoro::Task<> SendController::runDiscovery(std::stop_token stop) {
    try {
        // Derives the hint from this device's public key; reading the key may open the store,
        // hence the pool.
        auto identify = onPool(stop, [this] {
            const KeyPair keys = store().identity(crypto::X25519::keyPair);
            return device::DiscoveryTxt::identityHint(device::DeviceIdentity(keys.publicKey()));
        });
        const std::string hint = co_await identify;
        auto browse = onPool(stop, [this, hint] { discovery_->browse(hint); });
        co_await browse;
    } catch (const runtime::CancelledError&) {
        throw;
    } catch (const std::exception& failure) {
        const std::string message = failure.what();
        // An empty message is written as "null", so the marker always has a detail.
        Markers::emit("TANDREL_DISCOVERY_ERROR " + (message.empty() ? std::string("null") : message));
        update([](ui::TransferUiState& state) { state.error = kDiscoveryText; });
    }
}

void SendController::stopDiscovery() {
    discoveryJob_.cancel();
    discoveryJob_ = Job();
    // This task is not kept in discoveryJob_, so a later startDiscovery() does not cancel the
    // stop.
    scope_.launch([this](std::stop_token stop) { return poolTask(stop, [this] { discovery_->stop(); }); });
}

ui::PhotoAccess SendController::photoAccess() const {
    using Authorization = transfer::PhotoLibrary::Authorization;
    switch (services_.photoLibrary->authorizationStatus()) {
    case Authorization::AUTHORIZED:
        return ui::PhotoAccess::ALLOWED;
    case Authorization::LIMITED:
        return ui::PhotoAccess::LIMITED;
    case Authorization::NOT_DETERMINED:
        return ui::PhotoAccess::NOT_REQUESTED;
    case Authorization::RESTRICTED:
    case Authorization::DENIED:
        return ui::PhotoAccess::DENIED;
    }
    // Reached only for a status outside the named cases, which counts as denied.
    return ui::PhotoAccess::DENIED;
}

void SendController::refreshLibrary() {
    // The checks run inside the task, against the state at that moment. A load already active or a
    // busy send makes the call do nothing.
    launchNow([this] {
        if (!libraryJob_.active() && !state_.busy()) {
            loadLibrary(false);
        }
    });
}

void SendController::requestAccess() {
    // Differs from refreshLibrary() only in passing true, which lets a load go on without access
    // already granted.
    launchNow([this] {
        if (!libraryJob_.active() && !state_.busy()) {
            loadLibrary(true);
        }
    });
}

void SendController::loadLibrary(bool mayAsk) {
    libraryJob_ = scope_.launch([this, mayAsk](std::stop_token stop) { return runLibrary(stop, mayAsk); });
}

QCoro::Task<> SendController::runLibrary(std::stop_token stop, bool mayAsk) {
    const auto notLoading = [this] { update([](ui::TransferUiState& state) { state.galleryLoading = false; }); };
    try {
        const ui::PhotoAccess access = photoAccess();
        update([access](ui::TransferUiState& state) { state.photoAccess = access; });
        // Without leave to ask, a status other than full or limited access ends here with both
        // counts at zero, before the library is counted.
        if (!mayAsk && access != ui::PhotoAccess::ALLOWED && access != ui::PhotoAccess::LIMITED) {
            update([](ui::TransferUiState& state) {
                state.galleryLoading = false;
                state.photos = 0;
                state.videos = 0;
            });
            co_return;
        }
        update([](ui::TransferUiState& state) { state.galleryLoading = true; });
        const auto library = services_.photoLibrary;
        // The work captures its own copy of the library handle rather than this, and takes a stop
        // token so that a long count can be cancelled.
        auto counting = onPool(stop, [library](std::stop_token token) {
            return transfer::PhotoKitAssetSource::libraryCounts(*library, token);
        });
        const auto counts = co_await counting;
        update([&](ui::TransferUiState& state) {
            // Replaces the status read at the start, which may still have been NOT_REQUESTED when
            // mayAsk is true.
            state.photoAccess = counts.limited ? ui::PhotoAccess::LIMITED : ui::PhotoAccess::ALLOWED;
            state.photos = countOf(counts.photos);
            state.videos = countOf(counts.videos);
        });
        // The marker gives the full 64-bit counts, not the clamped ones in the state.
        Markers::emit("TANDREL_LIBRARY photos=" + std::to_string(counts.photos) +
                      " videos=" + std::to_string(counts.videos) + " limited=" + (counts.limited ? "true" : "false"));
    } catch (const runtime::CancelledError&) {
        notLoading();
        throw;
    } catch (const std::exception& failure) {
        // Clears the loading flag on this path too; otherwise the gallery would show loading
        // beside the error.
        notLoading();
        showError("library", failure);
        co_return;
    }
    notLoading();
}

void SendController::selectPhotos(bool selected) {
    launchNow([this, selected] {
        // Outside SELECTION the choice is dropped without a signal, so it cannot change once a
        // send has left that phase.
        if (state_.phase == ui::TransferPhase::SELECTION) {
            update([selected](ui::TransferUiState& state) { state.includePhotos = selected; });
        }
    });
}

void SendController::selectVideos(bool selected) {
    launchNow([this, selected] {
        if (state_.phase == ui::TransferPhase::SELECTION) {
            update([selected](ui::TransferUiState& state) { state.includeVideos = selected; });
        }
    });
}

void SendController::openSettings() {
    launchNow([this] {
        services_.openSettingsPage([this](bool opened) {
            if (!opened) {
                // The callback hands the change to a task of its own, so the state is updated on
                // the main loop and not inside the callback. A successful opening changes nothing.
                launchNow([this] {
                    update([](ui::TransferUiState& state) { state.error = kSettingsText; });
                    Markers::emit("TANDREL_ERROR stage=settings detail=open_failed");
                });
            }
        });
    });
}

} // namespace tandrel::ios

// Compiled here rather than with the other meta-object code: this header must come before Qt's.
#include "moc_SendController.cpp"
