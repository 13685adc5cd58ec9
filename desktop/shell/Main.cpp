#include "desktop/general/IosTransferController.h"
#include "desktop/computer/SendController.h"

#include "desktop/services/AppFileDialog.h"
#include "desktop/shell/AppDelegate.h"
#include "desktop/shell/DesktopApplication.h"
#include "desktop/services/AppScope.h"
#include "desktop/shell/IosApp.h"
#include "desktop/shell/Launch.h"
#include "desktop/shell/Main.h"
#include "desktop/shell/OutsidePairingPrompt.h"
#include "desktop/services/IosPaths.h"
#include "desktop/services/OwnThreads.h"
#include "desktop/services/QtPickerSystem.h"
#include "desktop/services/QuickQrScannerHost.h"
#include "desktop/services/SystemDeviceName.h"
#include "desktop/shell/QuitSignals.h"
#include "desktop/shell/RootView.h"
#include "desktop/shell/SceneDelegate.h"
#include "desktop/shell/StateLock.h"
#include "desktop/shell/UrlChannel.h"
#include "runtime/ProcessMemory.h"

#include <QApplication>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickView>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(Tandrel_UiPlugin)

namespace tandrel::ios {
namespace {

// Leaving waits this long for the transfers to be checkpointed, then quits regardless.
constexpr int kLeaveLimitMs = 10'000;
// And this long for the threads of long-lived work to end once told to.
constexpr int kThreadsLimitMs = 2'000;

// The links the app was started with: every argument after the program's name. The process's
// own argument vector never reaches Qt, so a link can never be taken for one of Qt's options.
std::vector<std::string> commandLineUrls() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    for (std::size_t end = all.find('\0'); end != std::string::npos; end = all.find('\0', start)) {
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (!arguments.empty()) {
        arguments.erase(arguments.begin());
    }
    return arguments;
}

// A launch that may not become the app says why and ends: a failure, as its links went nowhere.
[[noreturn]] void refuseLaunch(const std::string& why) {
    std::fputs(why.c_str(), stderr);
    std::fputc('\n', stderr);
    std::exit(EXIT_FAILURE);
}

// Hands the links to the app that runs, if one does: a launch that reached one never becomes a
// second app, whatever became of its links. Returns only when this launch is the app, with the
// lock that keeps the state its own until the process ends.
StateLock handOffOrBecomeTheApp(const std::string& channelPath, const std::string& stateDirectory,
                                const std::vector<std::string>& urls) {
    LaunchOutcome outcome = launch(channelPath, stateDirectory, urls);
    switch (outcome.kind) {
    case LaunchOutcome::Kind::APP:
        break;
    case LaunchOutcome::Kind::HANDED_OVER:
        std::exit(EXIT_SUCCESS);
    case LaunchOutcome::Kind::TOO_LARGE:
        refuseLaunch("Bağlantılar açık olan Tandrel’e gönderilemeyecek kadar uzun; hiçbiri gönderilmedi.");
    case LaunchOutcome::Kind::REFUSED:
        refuseLaunch("Açık olan Tandrel bağlantıları almadı. Yeniden dene.");
    case LaunchOutcome::Kind::STATE_IN_USE:
        refuseLaunch("Tandrel bu verilerle zaten açık; ikinci bir Tandrel başlatılmadı.");
    case LaunchOutcome::Kind::STATE_UNAVAILABLE:
        refuseLaunch("Tandrel veri klasörü açılamadı: " + stateDirectory + ". Tandrel başlatılmadı.");
    }
    return std::move(*outcome.lock);
}

class ControllerScene final : public SceneTransfers {
public:
    Job start() override { return IosApp::shared().transfers().start(); }
    void activate() override { IosApp::shared().transfers().activate(); }
    // Leaving ends the process: what runs is checkpointed and the stack stopped, as when the app's
    // data goes away, so the next start resumes it.
    Job background() override {
        IosTransferController& transfers = IosApp::shared().transfers();
        transfers.background();
        return transfers.protectedDataUnavailable();
    }
};

QCoro::Task<> quitAfter(std::stop_token, Job leaving) {
    auto joining = leaving.join();
    co_await joining;
    QCoreApplication::quit();
}

std::unique_ptr<QWindow> makeWindow(QQmlEngine& engine, OutsidePairingPrompt& prompt) {
    IosApp& app = IosApp::shared();
    auto view = std::make_unique<QQuickView>(&engine, nullptr);
    auto* root =
        new RootView(app.transfers(), app.computerMode(), prompt, std::make_shared<QtPickerSystem>(), view.get());
    view->setTitle(QStringLiteral("Tandrel"));
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(480, 860);
    view->setMinimumSize(QSize(360, 560));
    view->setInitialProperties({{QStringLiteral("root"), QVariant::fromValue<QObject*>(root)}});
    view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tandrel/Ui/RootView.qml")));
    root->attach(view.get());
    app.scannerHost().setWindow(view.get());
    closeDialogsWith(*view);
    return view;
}

} // namespace

void main() {
    runtime::shareOneAllocatorArena();
    const std::vector<std::string> urls = commandLineUrls();
    const std::string stateDirectory = iosStateDirectory();
    const std::string channelPath = urlChannelPath(stateDirectory);
    // Held until the process ends: the database and every file of the state are this app's alone.
    const StateLock stateLock = handOffOrBecomeTheApp(channelPath, stateDirectory, urls);

    static char programName[] = "Tandrel";
    static char* arguments[] = {programName, nullptr};
    int count = 1;
    // Made as the tests make theirs, Qt's texts and the default locale Turkish whatever LANG says.
    const std::unique_ptr<QApplication> made = makeDesktopApplication(count, arguments);
    QApplication& application = *made;
    QApplication::setApplicationName(QStringLiteral("Tandrel"));
    QApplication::setDesktopFileName(QStringLiteral("tandrel"));
    QApplication::setQuitOnLastWindowClosed(false);

    AppDelegate::didFinishLaunching(systemDeviceName());

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(":/qt/qml"));
    OutsidePairingPrompt prompt([](const std::string& url) { IosApp::shared().transfers().handleUrl(url); },
                                [] { return IosApp::shared().transfers().refusePairingWhileBusy(); });
    ControllerScene transfers;
    SceneDelegate scene(
        transfers, [&engine, &prompt] { return makeWindow(engine, prompt); },
        [&prompt](const std::string& url) { prompt.route(url); });

    UrlChannel channel;
    channel.listen(channelPath);
    QObject::connect(&channel, &UrlChannel::urlsReceived, &scene,
                     [&scene](const std::vector<std::string>& received) { scene.openUrlContexts(received); });

    // Focus moving to another window is not leaving: only closing, SIGTERM and SIGINT are.
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, &scene,
                     [&scene](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) {
                             scene.didBecomeActive();
                         }
                     });
    AppScope leavingScope;
    bool leaving = false;
    const auto leave = [&] {
        if (std::exchange(leaving, true)) {
            return;
        }
        Job job = scene.didEnterBackground();
        leavingScope.launch([job](std::stop_token stop) { return quitAfter(stop, job); });
        QTimer::singleShot(kLeaveLimitMs, &application, &QCoreApplication::quit);
    };
    QObject::connect(&application, &QGuiApplication::lastWindowClosed, &scene, leave);
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &scene, leave);

    scene.willConnect(urls);
    QApplication::exec();
    // Before the application object and the process's statics go, so that no work of the app is
    // still running under them.
    if (!OwnThreads::shared().stopAndJoin(std::chrono::milliseconds(kThreadsLimitMs))) {
        // A thread that does not end would race their destruction: the process ends without it.
        std::fflush(nullptr);
        std::_Exit(EXIT_SUCCESS);
    }
}

} // namespace tandrel::ios

void TNKMainKt_main(void) {
    tandrel::ios::main();
}
