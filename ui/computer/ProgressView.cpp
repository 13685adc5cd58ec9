/*
 * Turns one TransferUiState snapshot into the finished Turkish texts, flags and bar settings of
 * the progress screen. progressView does the assembly: it takes the fraction once, hands it to
 * statusLabel and the bar, and lets the phase, the optional progress and the optional error pick
 * the remaining texts. Nothing is kept between calls, so equal snapshots give equal views. Numbers
 * are brought into range before each narrowing cast, because casting an out-of-range
 * floating-point value to an integer is undefined.
 */
#include "ui/computer/ProgressView.h"

#include "ui/kit/Formatting.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tandrel::ui {
namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

QString connectionLine(const TransferUiState& state) {
    switch (state.phase) {
    case TransferPhase::PAUSED:
        return QStringLiteral("Bağlantı kapalı");
    case TransferPhase::PREPARING:
        return QStringLiteral("Bağlantı hazırlanıyor");
    case TransferPhase::PAUSING:
        return QStringLiteral("Bağlantı kapatılıyor");
    case TransferPhase::SENDING:
    case TransferPhase::SELECTION:
    case TransferPhase::COMPLETE:
        return QStringLiteral("Şifreli bağlantı");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers
    // that check enum switches can point out a phase added later.
    return QStringLiteral("Şifreli bağlantı");
}

// The phase decides first, so a paused or preparing send shows its phase even when the snapshot
// still carries a fraction.
QString statusLabel(const TransferUiState& state, std::optional<float> fraction) {
    switch (state.phase) {
    case TransferPhase::PAUSED:
        return QStringLiteral("Duraklatıldı");
    case TransferPhase::PAUSING:
        return QStringLiteral("Duraklatılıyor");
    case TransferPhase::PREPARING:
        return QStringLiteral("Hazırlanıyor");
    case TransferPhase::SENDING:
    case TransferPhase::SELECTION:
    case TransferPhase::COMPLETE:
        break;
    }
    // Tested before the fraction: while the receiver checks a file, the label says so instead of
    // showing a percentage.
    if (state.progress && state.progress->verifying()) {
        return QStringLiteral("Doğrulanıyor");
    }
    if (fraction) {
        return percentLabel(*fraction);
    }
    return QStringLiteral("Aktarılıyor");
}

std::int32_t processedCount(const transfer::SendProgress& progress) {
    // The three counters are 32-bit each; their sum is shown as a 32-bit count.
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(progress.processed(), std::numeric_limits<std::int32_t>::max()));
}

} // namespace

// Truncation keeps the label from running ahead: 2 of 3 items is about 66.67 and gives "%66", and
// 0.999 gives "%99". Only a full share reads "%100".
QString percentLabel(float fraction) {
    // Kept to 0..1 (NaN as 0) so the conversion below is always defined.
    const float share = fraction >= 0.0f ? std::min(fraction, 1.0f) : 0.0f;
    const float percent = share * 100.0f;
    return QStringLiteral("%") + QString::number(static_cast<int>(percent));
}

QString speedLabel(double bytesPerSecond) {
    // The negated comparison also turns away zero and negative speeds; isfinite has already caught
    // NaN and the infinities.
    if (!std::isfinite(bytesPerSecond) || !(bytesPerSecond > 0.0)) {
        return {};
    }
    // 2^63 is the first double past the 64-bit range; a cast from there on is undefined.
    constexpr double kBeyondInt64 = 9223372036854775808.0;
    const std::int64_t bytes = bytesPerSecond >= kBeyondInt64 ? std::numeric_limits<std::int64_t>::max()
                                                              : static_cast<std::int64_t>(bytesPerSecond);
    return qt(formatBytes(bytes)) + QStringLiteral("/sn");
}

ProgressView progressView(const TransferUiState& state) {
    const bool paused = state.phase == TransferPhase::PAUSED;
    const std::optional<float> fraction = state.fraction();
    // Fields left unset below keep their defaults from the struct, which is how countText and
    // fileName stay empty.
    ProgressView view;
    view.paused = paused;
    view.title = paused ? QStringLiteral("Aktarım duraklatıldı.") : QStringLiteral("Yenilerin aktarılıyor.");
    view.showComputer = state.peerName.has_value();
    view.computerName = state.peerName ? qt(*state.peerName) : QString();
    view.connectionLine = connectionLine(state);
    view.statusLabel = statusLabel(state, fraction);
    if (state.progress) {
        view.countText = qt(formatCount(processedCount(*state.progress))) + QStringLiteral(" / ") +
                         qt(formatCount(state.progress->totalAssets())) + QStringLiteral(" dosya");
    }
    // Paused comes before the fraction, so a paused send gets the flat track and barValue stays 0.
    // With neither a pause nor a fraction, barMode keeps its default, INDETERMINATE.
    if (paused) {
        view.barMode = ProgressBarMode::FLAT;
    } else if (fraction) {
        view.barMode = ProgressBarMode::DETERMINATE;
        view.barValue = *fraction;
    }
    // Unlike countText, this line is filled without progress too, counting from 0 bytes.
    view.sentText =
        qt(formatBytes(state.progress ? state.progress->stats().bytes() : 0)) + QStringLiteral(" gönderildi");
    view.speedText = speedLabel(state.bytesPerSecond);
    if (state.progress && state.progress->asset()) {
        view.fileName = qt(state.progress->asset()->fileName());
    }
    const bool verifying = state.progress && state.progress->verifying();
    view.footnote = verifying ? QStringLiteral("Alıcının dosyayı doğrulaması bekleniyor.")
                              : QStringLiteral("Orijinal kalitede aktarılır.");
    view.error = state.error ? qt(*state.error) : QString();
    view.hint = paused ? QStringLiteral("Devam ettiğinde bilgisayardaki eksik parçalar gönderilir.")
                       : QStringLiteral("Bağlantı kesilirse kaldığın yerden devam edebilirsin.");
    if (paused) {
        view.primaryLabel = state.error ? QStringLiteral("Yeniden dene") : QStringLiteral("Devam et");
        view.primaryEnabled = true;
    } else {
        const bool pausing = state.phase == TransferPhase::PAUSING;
        view.primaryLabel = pausing ? QStringLiteral("Duraklatılıyor…") : QStringLiteral("Duraklat");
        // Disabled while the pause is still being carried out, so it can't be asked for twice.
        view.primaryEnabled = !pausing;
    }
    return view;
}

} // namespace tandrel::ui
