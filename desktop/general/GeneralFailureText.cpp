/*
 * Picks the user's sentence by testing the failure's runtime type from top to bottom, and the
 * first match wins. A derived type must therefore stand before its base, and a new type without
 * its own test gets the general sentence at the end. IosTransferController::report is the caller
 * that puts the result on screen.
 */
#include "desktop/general/GeneralFailureText.h"

#include "desktop/services/IosGalleryAccess.h"
#include "session/TransportException.h"
#include "transfer/coordinator/ReceiverHoldsTransfer.h"
#include "transfer/model/ContentAccessException.h"
#include "transfer/model/NoAvailableContent.h"
#include "transfer/stream/RequestTooLarge.h"
#include "transfer/stream/TransferResumeRejected.h"
#include "ui/kit/TransferTexts.h"

namespace tandrel::ios {

std::string generalFailureText(const std::exception& failure) {
    // A refused resume of a send, before the refusals of a receive's resume it derives from.
    if (dynamic_cast<const transfer::ReceiverHoldsTransfer*>(&failure) != nullptr) {
        return "Alıcı cihazdaki aktarımı elle devam ettir.";
    }
    if (dynamic_cast<const session::DeviceUpdateRequired*>(&failure) != nullptr) {
        return "Diğer cihazdaki Tandrel sürümünü güncelle.";
    }
    if (dynamic_cast<const DeviceNotReceiving*>(&failure) != nullptr) {
        return std::string(ui::rejectionMessage(transfer::TransferRejection::RECEIVING_DISABLED));
    }
    if (dynamic_cast<const transfer::RequestTooLarge*>(&failure) != nullptr) {
        return std::string(ui::failureMessage(transfer::TransferFailure::REQUEST_TOO_LARGE));
    }
    // The one branch that reads a value from the failure: the reason picks among several
    // sentences.
    if (const auto* rejected = dynamic_cast<const transfer::TransferResumeRejected*>(&failure)) {
        return std::string(ui::resumeRejectionMessage(rejected->reason()));
    }
    // Two types share a sentence because the remedy is the same, choosing the file again.
    if (dynamic_cast<const transfer::ContentAccessException*>(&failure) != nullptr ||
        dynamic_cast<const transfer::NoAvailableContent*>(&failure) != nullptr) {
        return "İçeriğe erişilemiyor. Dosyayı yeniden seç.";
    }
    // This sentence and the next both tell the user that the copy in Files is kept, so they fit
    // only failures that come after the file was stored.
    if (dynamic_cast<const GalleryPermissionDenied*>(&failure) != nullptr) {
        return "Galeriye kaydetmek için fotoğraf ekleme izni gerekli. Dosyalar’daki kopya korunuyor.";
    }
    if (dynamic_cast<const GallerySaveFailed*>(&failure) != nullptr) {
        return "Galeriye kaydedilemedi. Dosyalar’daki kopya korunuyor.";
    }
    return "İşlem tamamlanamadı. Seçimi ve cihaz bağlantısını kontrol et.";
}

} // namespace tandrel::ios
