#pragma once

#include <string>

namespace tandrel::ui {

// Everything the computer-mode screens can do. Each call returns at once; the controller drops
// a call that does not apply in its current state, and every outcome arrives as a later
// TransferUiState. Called on the UI thread.
class TransferActions {
public:
    virtual ~TransferActions() = default;

    // Opens the app's page in the system settings.
    virtual void openSettings() = 0;
    // Leaves the completion or paused screen for a new selection.
    virtual void finish() = 0;
    // Pairs with the computer of a typed or pasted pairing link.
    virtual void pair(const std::string& uri) = 0;
    virtual void cancelQrPairing() = 0;
    virtual void confirmQrPairing() = 0;
    virtual void refreshLibrary() = 0;
    virtual void scanQr() = 0;
    // Starts a send, or resumes a paused one.
    virtual void sendNew() = 0;
    virtual void pause() = 0;
    // Reads the library, asking for access first when it was never asked.
    virtual void requestAccess() = 0;
    virtual void selectPhotos(bool selected) = 0;
    virtual void selectVideos(bool selected) = 0;
};

} // namespace tandrel::ui
