/*
 * Builds a new scan controller for each call and hands it to the host, or calls `onError` before
 * returning, and then `onPayload` never comes.
 */
#include "desktop/services/QrScanner.h"

#include "desktop/services/QrScannerController.h"

namespace tandrel::ios {

void QrScanner::present(std::function<void(const std::string&)> onPayload,
                        std::function<void(const std::string&)> onError) const {
    if (platform_.host == nullptr || !platform_.host->canPresent()) {
        onError(kCannotPresent);
        return;
    }
    platform_.host->present(std::make_shared<QrScannerController>(platform_, std::move(onPayload)));
}

} // namespace tandrel::ios
