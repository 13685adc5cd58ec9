#pragma once

#include "desktop/services/QrScannerPlatform.h"

#include <functional>
#include <string>

namespace tandrel::ios {

// Opens the full-screen QR scanner over the app's window. Both modes scan through it.
class QrScanner {
public:
    static constexpr const char* kCannotPresent = "QR tarayıcı açılamadı. Açık pencereyi kapatıp yeniden dene.";

    explicit QrScanner(QrScannerPlatform platform) : platform_(std::move(platform)) {}

    // Main thread. Shows a new scanner that hands at most one accepted text to `onPayload`, after
    // it has closed; when the window cannot show it now, `onError` gets the presenting error text.
    void present(std::function<void(const std::string&)> onPayload,
                 std::function<void(const std::string&)> onError) const;

private:
    QrScannerPlatform platform_;
};

} // namespace tandrel::ios
