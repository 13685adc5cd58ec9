#include "platform/device/IosDiscoveryService.h"
#include "platform/dnssd/AvahiDnsSd.h"
#include "runtime/SystemClock.h"

#include "desktop/computer/ComputerMode.h"
#include "desktop/services/DesktopBackgroundTasks.h"
#include "desktop/services/DesktopQrPlatform.h"
#include "desktop/services/MultimediaQrCamera.h"
#include "desktop/shell/IosApp.h"
#include "desktop/services/IosShareDrafts.h"
#include "desktop/general/IosTransferController.h"
#include "desktop/services/QrScanner.h"
#include "desktop/services/QuickQrScannerHost.h"
#include "desktop/computer/SendController.h"
#include "desktop/services/SystemIosBackgroundExecution.h"

namespace tandrel::ios {

IosApp& IosApp::shared() {
    // Never destroyed: the controllers live to the end of the process, which has no exit path
    // of its own that would have to wait for them.
    static IosApp* app = new IosApp();
    return *app;
}

QuickQrScannerHost& IosApp::scannerHost() {
    if (!scannerHost_) {
        scannerHost_ = std::make_shared<QuickQrScannerHost>();
    }
    return *scannerHost_;
}

SendController& IosApp::computerMode() {
    if (!computerMode_) {
        scannerHost();
        auto services = desktopSendControllerServices();
        // No settings button: no desktop page grants a program access to a camera device that its
        // user may not open (that takes the device's group), so the button could not help.
        scanner_ = std::make_shared<QrScanner>(QrScannerPlatform{scannerHost_, std::make_shared<MultimediaQrCamera>(),
                                                                 std::make_shared<FileDialogImagePicker>(), {}});
        static runtime::SystemClock clock;
        services.discovery =
            std::make_unique<device::IosDiscoveryService>(std::make_shared<platform::AvahiDnsSd>(), clock);
        services.scanner = scanner_;
        computerMode_ = std::make_unique<SendController>(std::move(services));
    }
    return *computerMode_;
}

IosTransferController& IosApp::transfers() {
    if (!transfers_) {
        SendController& computer = computerMode();
        IosTransferControllerOptions options;
        options.backgroundExecution =
            std::make_shared<SystemIosBackgroundExecution>(std::make_shared<DesktopBackgroundTasks>());
        options.shareDrafts = iosShareDrafts();
        options.scanner = scanner_;
        options.computerMode = std::make_shared<SendControllerMode>(computer);
        transfers_ = std::make_unique<IosTransferController>(std::move(options));
    }
    return *transfers_;
}

} // namespace tandrel::ios
