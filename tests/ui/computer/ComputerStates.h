/*
 * Builds a map from a case name to a ready-made TransferUiState. Most entries start from paired()
 * or from a copy of an earlier entry and then change a few fields. Statement order therefore
 * matters: an edit to sending also reaches verifying, pausing, paused and failed unless they
 * overwrite the field. The map is returned by value and rebuilt on each call, so a caller can
 * alter its copy without affecting others.
 */
#pragma once

#include "ui/computer/TransferUiState.h"

#include <map>
#include <optional>
#include <string>

// Canned computer-mode snapshots, one per screen and case, by name: the screen tests and the
// screenshot tool show the same ones.
namespace tandrel::ui::test {

// The failed count is fixed at zero, and an asset exists only when a file name is given. The
// asset's other fields are constants that do not follow the byte arguments.
inline transfer::SendProgress sendProgress(std::int32_t total, std::optional<std::int64_t> totalBytes,
                                           std::int32_t sent, std::int32_t skipped, std::int64_t bytes,
                                           std::optional<std::string> file = std::nullopt, bool verifying = false) {
    std::optional<wire::AssetMeta> asset;
    if (file) {
        asset = wire::AssetMeta("asset-1", *file, 4'200'000, 1'700'000'000'000, std::nullopt);
    }
    return transfer::SendProgress(total, totalBytes, transfer::TransferStats(sent, skipped, 0, bytes), asset, 0,
                                  verifying);
}

// The phase keeps its default, so callers that need another screen must set it themselves.
inline TransferUiState paired() {
    TransferUiState state;
    state.peerName = "Ayşe’nin MacBook’u";
    state.photoAccess = PhotoAccess::ALLOWED;
    state.photos = 1204;
    state.videos = 37;
    state.lastTransfer =
        TransferRecord{"Ayşe’nin MacBook’u", transfer::TransferStats(1204, 3, 2, 5'234'567'890), 1'702'580'000'000};
    return state;
}

inline std::map<std::string, TransferUiState> computerStates() {
    std::map<std::string, TransferUiState> states;
    // A default state has no peer name, which is what leads to the connection screen.
    states["connection"] = TransferUiState{};
    TransferUiState pairing;
    pairing.pairing = true;
    pairing.error = "Eşleme tamamlanamadı. Aynı Wi-Fi ağına bağlı olduğunu ve bilgisayarındaki alıcının açık "
                    "olduğunu kontrol et.";
    states["connection-pairing"] = pairing;
    TransferUiState candidate;
    candidate.pairingCandidate = PairingCandidate{"Çalışma Masası", "192.168.1.24"};
    states["candidate"] = candidate;

    states["selection"] = paired();
    TransferUiState limitedEmpty = paired();
    // The counts must be zeroed as well, since paired() brings 1204 photos and 37 videos that
    // would show media instead of the empty text.
    limitedEmpty.photoAccess = PhotoAccess::LIMITED;
    limitedEmpty.photos = 0;
    limitedEmpty.videos = 0;
    states["selection-limited-empty"] = limitedEmpty;
    TransferUiState noAccess = paired();
    noAccess.photoAccess = PhotoAccess::NOT_REQUESTED;
    states["selection-access"] = noAccess;
    TransferUiState denied = paired();
    denied.photoAccess = PhotoAccess::DENIED;
    denied.error = "Fotoğraf ve videolarına erişim izni gerekli.";
    states["selection-denied"] = denied;
    TransferUiState loading = paired();
    loading.galleryLoading = true;
    states["selection-loading"] = loading;
    TransferUiState longName = paired();
    longName.peerName = "Ayşe’nin çok uzun adlı iş bilgisayarı, üçüncü kattaki toplantı odasının köşesindeki masada "
                        "duran ve herkesin kullandığı makine";
    states["selection-long-name"] = longName;

    TransferUiState preparing = paired();
    preparing.phase = TransferPhase::PREPARING;
    states["preparing"] = preparing;
    TransferUiState sending = paired();
    sending.phase = TransferPhase::SENDING;
    sending.progress = sendProgress(3000, 9'000'000'000, 1200, 4, 4'321'000'000,
                                    "IMG_20231214_183012_HDR_PORTRAIT_EXTENDED_NAME_FROM_CAMERA_ROLL_0001.HEIC");
    sending.bytesPerSecond = 12'345'678.9;
    states["sending"] = sending;
    TransferUiState sendingError = sending;
    sendingError.error = "Bilgisayar bağlantıyı kapattı. Yeniden denemek için aktarımı sürdür.";
    states["sending-error"] = sendingError;
    TransferUiState verifying = sending;
    // Replaces the whole progress but keeps the SENDING phase and the speed; verifying is a flag
    // inside the progress, not a phase of its own.
    verifying.progress = sendProgress(100, 900'000, 53, 0, 800'000, "IMG_0042.MOV", true);
    states["verifying"] = verifying;
    TransferUiState pausing = sending;
    pausing.phase = TransferPhase::PAUSING;
    states["pausing"] = pausing;
    TransferUiState paused = sending;
    paused.phase = TransferPhase::PAUSED;
    // The copy would otherwise keep the sending speed; zero makes the speed text disappear.
    paused.bytesPerSecond = 0;
    states["paused"] = paused;
    TransferUiState failed = paused;
    // With an error present, the paused screen offers a retry instead of a plain resume.
    failed.error = "Bilgisayarla bağlantı kesildi.";
    states["paused-error"] = failed;

    TransferUiState complete = paired();
    complete.phase = TransferPhase::COMPLETE;
    complete.stats = transfer::TransferStats(1204, 3, 0, 5'234'567'890);
    states["complete"] = complete;
    TransferUiState partial = complete;
    // 1180 sent plus 24 failed gives the 1204 sent in the complete case; the non-zero failed count
    // is what selects the partial outcome.
    partial.stats = transfer::TransferStats(1180, 3, 24, 5'100'000'000);
    states["complete-failed"] = partial;
    TransferUiState countless = complete;
    // Removes the counts altogether, which differs from counts of zero: the complete view is then
    // not shown.
    countless.stats.reset();
    states["complete-without-counts"] = countless;
    return states;
}

} // namespace tandrel::ui::test
