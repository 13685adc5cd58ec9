/*
 * Chooses the Turkish text for a job's state, a refusal or a failure. A job's status is picked by
 * state first, then refined by direction, pause reason, item results or failure where one state
 * covers several situations. The returned views point at string literals, so callers may keep them
 * without owning any storage. Each switch lists its cases without a default, which lets a compiler
 * warn about an unhandled enumerator, and a value outside the enumerators yields an empty view.
 */
#include "ui/kit/TransferTexts.h"

#include <algorithm>

namespace tandrel::ui {
namespace {

using transfer::TransferDirection;
using transfer::TransferFailure;
using transfer::TransferJobState;
using transfer::TransferPauseReason;
using transfer::TransferRejection;

// The reason is optional; a paused job without one reads the same as a job interrupted by a
// process restart, as a transfer left half done that can be continued.
std::string_view pausedStatus(std::optional<TransferPauseReason> reason) noexcept {
    if (!reason) {
        return "Yarım kalan aktarım · devam edebilirsin";
    }
    switch (*reason) {
    case TransferPauseReason::USER:
        return "Duraklatıldı";
    case TransferPauseReason::BACKGROUND:
        return "Arka planda duraklatıldı";
    case TransferPauseReason::NETWORK:
        return "Bağlantı kesildi · devam edebilirsin";
    case TransferPauseReason::PROCESS_RESTART:
        return "Yarım kalan aktarım · devam edebilirsin";
    }
    return {};
}

} // namespace

std::string_view jobStatus(const transfer::TransferJob& job) noexcept {
    // Direction matters only while connecting and transferring: a receiving job waits for the
    // sender, while a sending one is shown as connecting.
    const bool receiving = job.direction() == TransferDirection::RECEIVE;
    switch (job.state()) {
    case TransferJobState::DRAFT:
        return "Taslak";
    case TransferJobState::QUEUED:
        return "Sırada";
    case TransferJobState::CONNECTING:
        return receiving ? "Gönderen bekleniyor" : "Bağlanıyor";
    case TransferJobState::AWAITING_VERIFICATION:
        return "Kod karşılaştırması bekleniyor";
    case TransferJobState::AWAITING_ACCEPTANCE:
        return "Alıcı onayı bekleniyor";
    case TransferJobState::TRANSFERRING:
        return receiving ? "Alınıyor" : "Gönderiliyor";
    case TransferJobState::VERIFYING:
        return "Doğrulanıyor";
    case TransferJobState::PAUSED:
        return pausedStatus(job.pauseReason());
    case TransferJobState::COMPLETED: {
        const auto& results = job.results();
        // Completed does not mean that every item arrived. One result with a failure is enough for
        // the partial text, so two good items and one failed item do not read as finished. An
        // empty result list has no failure and reads as finished.
        const bool someFailed =
            std::any_of(results.begin(), results.end(), [](const auto& result) { return result.failure(); });
        return someFailed ? "Bazı öğeler aktarılamadı" : "Tamamlandı";
    }
    case TransferJobState::REJECTED:
        return "Aktarım kabul edilmedi";
    case TransferJobState::FAILED:
        // A device that is not receiving refused the first connection: the same refusal as a
        // paired device's answer, which a job without a proven peer can only end as a failure.
        if (job.failure() == TransferFailure::RECEIVING_DISABLED) {
            return "Aktarım kabul edilmedi";
        }
        return "Aktarım tamamlanamadı";
    case TransferJobState::CANCELLED:
        return "İptal edildi";
    }
    return {};
}

// Worded from the sending side: "the other device" here is the one that was asked to receive.
std::string_view rejectionMessage(TransferRejection rejection) noexcept {
    switch (rejection) {
    case TransferRejection::DECLINED:
        return "Alıcı aktarımı reddetti.";
    case TransferRejection::TIMED_OUT:
        return "Alıcı onayı için süre doldu.";
    case TransferRejection::BUSY:
        return "Diğer cihaz şu anda meşgul.";
    case TransferRejection::RECEIVING_DISABLED:
        return "Diğer cihazın alımı kapalı.";
    case TransferRejection::UNSUPPORTED_CONTENT:
        return "Diğer cihaz bu içerik türünü desteklemiyor.";
    }
    return {};
}

std::string_view failureMessage(TransferFailure failure) noexcept {
    switch (failure) {
    case TransferFailure::IDENTITY_MISMATCH:
        return "Cihaz kimliği doğrulanamadı. Eşlemeyi kontrol et.";
    case TransferFailure::TIMED_OUT:
        return "Onay süresi doldu.";
    case TransferFailure::ACCESS_REVOKED:
        return "Kaynağa erişilemiyor. İçeriği yeniden seç.";
    case TransferFailure::SOURCE_CHANGED:
        return "Kaynak değişmiş. İçeriği yeniden seçerek yeni bir aktarım başlat.";
    case TransferFailure::NO_SPACE:
        return "Kayıt için yeterli boş alan yok.";
    case TransferFailure::CORRUPT:
        return "Dosyanın bütünlüğü doğrulanamadı.";
    case TransferFailure::IO_ERROR:
        return "Dosya okunamadı veya kaydedilemedi.";
    case TransferFailure::PROTOCOL_ERROR:
        return "Cihazla aktarım kurulamadı. Uygulama sürümünü kontrol et.";
    case TransferFailure::UNREACHABLE:
        return "Bu adreste yanıt veren bir cihaz yok. Adresi kontrol et.";
    case TransferFailure::RECEIVING_DISABLED:
        // Shares the refusal's text, so a switched-off receiver is explained in the same words
        // whether it arrives as a rejection or as a failure.
        return rejectionMessage(TransferRejection::RECEIVING_DISABLED);
    case TransferFailure::REQUEST_TOO_LARGE:
        return "Bu seçim tek aktarımda gönderilemeyecek kadar çok öğe içeriyor. Parçalara bölüp ayrı ayrı gönder.";
    }
    return {};
}

// Here the roles are reversed: this device receives and the sender refused. RECEIVING_DISABLED
// therefore asks the user to turn on receiving on this device, where rejectionMessage says the
// other device has it off.
std::string_view resumeRejectionMessage(TransferRejection rejection) noexcept {
    switch (rejection) {
    case TransferRejection::DECLINED:
        return "Gönderen cihazdaki aktarımı elle devam ettir.";
    case TransferRejection::TIMED_OUT:
        return "Gönderen cihazdan yanıt alınamadı. Tekrar dene.";
    case TransferRejection::BUSY:
        return "Gönderen cihaz meşgul. Biraz sonra tekrar dene.";
    case TransferRejection::RECEIVING_DISABLED:
        return "Devam etmek için bu cihazın alımını aç.";
    case TransferRejection::UNSUPPORTED_CONTENT:
        return "Gönderen cihazdan devam ettir veya Tandrel sürümünü güncelle.";
    }
    return {};
}

} // namespace tandrel::ui
