/*
 * Builds the texts and flags for the summary after a send and for the last record in the history
 * tab. Both start from a default view and return it untouched when there is nothing to show, so
 * the screens test one flag before reading the rest. Counts and sizes go through the same two
 * helpers, which keeps their format alike on both screens.
 */
#include "ui/computer/ComputerSummaryViews.h"

#include "ui/kit/Formatting.h"

namespace tandrel::ui {
namespace {

QString count(std::int32_t value) {
    return QString::fromStdString(formatCount(value));
}

QString bytes(std::int64_t value) {
    return QString::fromStdString(formatBytes(value));
}

// The word "dosya" stays the same for every count, 0 and 1 included.
QString sentence(const transfer::TransferStats& stats) {
    // Failures decide first: with 5 sent, 2 skipped and 1 failed, all three counts are listed and
    // nothing is said about verification.
    if (stats.failed() > 0) {
        return count(stats.sent()) + QStringLiteral(" dosya aktarıldı, ") + count(stats.skipped()) +
               QStringLiteral(" dosya atlandı, ") + count(stats.failed()) + QStringLiteral(" dosya başarısız.");
    }
    // Nothing failed from here on, so a send of 0 files is reported as nothing new, with the
    // skipped ones already on the computer.
    if (stats.sent() == 0) {
        return QStringLiteral("Yeni dosya yok. ") + count(stats.skipped()) +
               QStringLiteral(" dosya zaten bilgisayarında.");
    }
    // 5 sent and 2 skipped name both counts; with 0 skipped the shorter sentence below is used.
    if (stats.skipped() > 0) {
        return count(stats.sent()) + QStringLiteral(" dosya aktarıldı ve doğrulandı. ") + count(stats.skipped()) +
               QStringLiteral(" dosya zaten bilgisayarındaydı.");
    }
    return count(stats.sent()) + QStringLiteral(" dosya bilgisayarına aktarıldı ve doğrulandı.");
}

} // namespace

CompleteView completeView(const TransferUiState& state) {
    CompleteView view;
    if (!state.stats) {
        return view;
    }
    const transfer::TransferStats& stats = *state.stats;
    // The badge, headline, detail and button label all hang on this one flag, so the screen cannot
    // mix success with failure.
    const bool clean = stats.failed() == 0;
    view.shown = true;
    view.badge = clean;
    view.headline = clean ? QStringLiteral("Her şey yerinde.") : QStringLiteral("Bazı dosyalar aktarılamadı.");
    view.sentence = sentence(stats);
    view.sentValue = count(stats.sent());
    view.bytesValue = bytes(stats.bytes());
    view.showComputer = state.peerName.has_value();
    view.computerName = state.peerName ? QString::fromStdString(*state.peerName) : QString();
    view.computerDetail =
        clean ? QStringLiteral("Aktarım doğrulandı") : QStringLiteral("Eksik dosyalar yeniden denenebilir");
    view.buttonLabel = clean ? QStringLiteral("Bitti") : QStringLiteral("Seçime dön");
    return view;
}

ComputerHistoryView computerHistoryView(const std::optional<TransferRecord>& record) {
    ComputerHistoryView view;
    if (!record) {
        return view;
    }
    view.hasRecord = true;
    view.finishedAt = QString::fromStdString(formatFinishedAt(record->finishedAt));
    view.computerName = QString::fromStdString(record->peerName);
    // Failures are left out of this line because they have a value of their own, filled in even
    // when it is zero.
    view.computerDetail = count(record->stats.sent()) + QStringLiteral(" aktarıldı · ") +
                          count(record->stats.skipped()) + QStringLiteral(" atlandı");
    view.bytesValue = bytes(record->stats.bytes());
    view.failedValue = count(record->stats.failed());
    return view;
}

} // namespace tandrel::ui
