#pragma once

#include <memory>

// The process-wide owner of the two controllers: the general mode's IosTransferController and
// the computer mode's SendController, with the QR scanner both present through. Each is built on
// first use, at most once, and kept for the life of the process. Main thread.
namespace tandrel::ios {

class IosTransferController;
class QrScanner;
class QuickQrScannerHost;
class SendController;

class IosApp {
public:
    static IosApp& shared();

    IosApp(const IosApp&) = delete;
    IosApp& operator=(const IosApp&) = delete;

    // Builds the controller on the first read, with the system's background execution and the
    // share extension's drafts (none when the shared container is not there).
    IosTransferController& transfers();
    SendController& computerMode();
    // The window the scanner is shown over; set once the window exists.
    QuickQrScannerHost& scannerHost();

private:
    IosApp() = default;
    ~IosApp() = default;

    std::shared_ptr<QuickQrScannerHost> scannerHost_;
    std::shared_ptr<QrScanner> scanner_;
    std::unique_ptr<SendController> computerMode_;
    std::unique_ptr<IosTransferController> transfers_;
};

} // namespace tandrel::ios
