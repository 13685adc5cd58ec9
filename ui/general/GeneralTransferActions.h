#pragma once

#include "device/DeviceIdentity.h"
#include "ui/general/ContentChoice.h"

#include <functional>
#include <string>

namespace tandrel::ui {

// Everything the general screen can do: every button, switch and dialog answer is one call.
// Each call returns at once and never throws; its outcome arrives as a later GeneralTransferState
// (a failure as that state's `error`). Jobs are named by their job id, incoming requests by
// ReceivePrompt::jobId, identity comparisons by IdentityPrompt::id, selections by their
// manifest's transfer id, entries by their entry id. Called on the UI thread.
class GeneralTransferActions {
public:
    using SaveMediaToGallery = std::function<void(const std::string& jobId, const std::string& entryId)>;

    virtual ~GeneralTransferActions() = default;

    // Whether the settings offer the way into the older computer mode.
    virtual bool supportsLegacyQr() const { return true; }

    virtual void dismissError() = 0;
    virtual void dismissNotice() = 0;
    // `accepted` is true only when the user states that both devices show the same code.
    virtual void confirmIdentity(const std::string& id, bool accepted) = 0;
    virtual void reject(const std::string& jobId) = 0;
    virtual void accept(const std::string& jobId) = 0;
    virtual void addText(const std::string& text, bool link) = 0;
    // A typed address, a connect link, a computer's pairing link or a scanned code.
    virtual void connect(const std::string& value) = 0;
    virtual void dismissPreview() = 0;
    virtual void copyPreview() = 0;
    virtual void openPreviewLink() = 0;
    virtual void receiving(bool enabled) = 0;
    virtual void selectDevice(const std::string& serviceId) = 0;
    virtual void refresh() = 0;
    virtual void scanQr() = 0;
    // false: show this device's connect link as a QR code; true: change to the older computer mode.
    virtual void showQr(bool legacy) = 0;
    // FILES, FOLDER or MEDIA; TEXT has the screen's own dialog, which ends in addText.
    virtual void chooseContent(ContentChoice choice) = 0;
    virtual void continueAvailable() = 0;
    virtual void clearSelection() = 0;
    virtual void removeSelection(const std::string& transferId) = 0;
    virtual void send() = 0;
    virtual void saveName(const std::string& name) = 0;
    virtual void chooseDestination() = 0;
    virtual void openDestination() = 0;
    virtual void forget(const device::DeviceIdentity& identity) = 0;
    // Saves one received photo or video to the gallery; empty when the implementation cannot,
    // and then the screen offers no such button.
    virtual SaveMediaToGallery saveMediaToGallery() const = 0;
    virtual void resume(const std::string& jobId) = 0;
    virtual void pause(const std::string& jobId) = 0;
    virtual void cancel(const std::string& jobId) = 0;
    virtual void openItem(const std::string& jobId, const std::string& entryId) = 0;
};

} // namespace tandrel::ui
