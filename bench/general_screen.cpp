// What the general screen costs with one ended receive of 10,000 items: the screen's presenter
// and its QML as the app shows them, over a recording fake of the actions, in a process of its own
// per case so that each peak is its own.
//   transfer: the job runs, then ends with its 10,000 results, as at the end of the transfer;
//   restart:  the job is read back from a store written before, as after a restart.
// Each case reports its peak resident memory (VmHWM), the CPU time of the 20 s after the first
// frame that shows the job on the home tab, the time to open "Geçmiş" and the longest and mean
// time of a step of one page from its top to its end (until the frame that shows it).
// Run under a display for the real renderer:
//   xvfb-run -a -s "-screen 0 1920x1600x24" env QT_QUICK_BACKEND=rhi build/bench/bench_general_screen
// Without a display it renders offscreen with the software renderer.
#include "support/QuickScreenshots.h"
#include "ui/general/RecordingGeneralActions.h"

#include "store/Store.h"
#include "ui/general/GeneralTransferApp.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(Tandrel_UiPlugin)

namespace {

using namespace tandrel;
using transfer::TransferDirection;
using transfer::TransferItemResult;
using transfer::TransferItemStatus;
using transfer::TransferJob;
using transfer::TransferJobState;

constexpr int kItems = 10'000;
constexpr int kFolders = 100;
constexpr int kQuietSeconds = 20;
// Bounds of the scroll: steps and seconds.
constexpr int kMaxSteps = 50'000;
constexpr int kMaxScrollSeconds = 600;

device::DeviceIdentity sender() {
    return device::DeviceIdentity(std::vector<std::uint8_t>(device::DeviceIdentity::kKeySize, 0x42));
}

// 100 folders of 99 files each, in the order a folder's walk lists them.
transfer::TransferManifest manifest() {
    std::vector<transfer::TransferEntry> entries;
    std::vector<std::string> roots;
    char name[64];
    for (int folder = 0; folder < kFolders; ++folder) {
        std::snprintf(name, sizeof name, "klasör-%03d", folder);
        const std::string folderName = name;
        entries.emplace_back("e" + std::to_string(entries.size()), folderName, transfer::TransferContentKind::FOLDER, 0,
                             std::nullopt);
        roots.push_back(entries.back().id());
        for (int file = 0; file < kItems / kFolders - 1; ++file) {
            std::snprintf(name, sizeof name, "/dosya-%03d.txt", file);
            entries.emplace_back("e" + std::to_string(entries.size()), folderName + name,
                                 transfer::TransferContentKind::FILE, (file * 41) % 4096, "text/plain");
        }
    }
    return transfer::TransferManifest("buyuk", roots, entries);
}

std::vector<TransferItemResult> results(const transfer::TransferManifest& manifest) {
    std::vector<TransferItemResult> results;
    for (const auto& entry : manifest.entries()) {
        results.emplace_back(entry.id(), TransferItemStatus::VERIFIED, entry.size().value_or(0),
                             "Tandrel/" + entry.relativePath());
    }
    return results;
}

void seed(const std::filesystem::path& directory) {
    const auto store = store::openStore(directory);
    store->upsertPeer(sender().bytes(), "Gönderen");
    const auto whole = manifest();
    auto& transfers = store->transfers();
    const auto id = transfers.begin(whole, sender(), TransferDirection::RECEIVE, "/alınanlar").id;
    transfers.together([&] {
        for (const auto& result : results(whole)) {
            transfers.path(id, result.entryId(), *result.savedPath());
            transfers.result(id, result, std::vector<std::uint8_t>(32, 0x11));
        }
        transfers.state(id, TransferJobState::COMPLETED);
    });
    store->close();
}

ui::GeneralTransferState stateWith(TransferJob job) {
    ui::GeneralTransferState state;
    state.name = "Çalışma Masası";
    state.ready = true;
    state.receiving = true;
    state.jobs = {{std::move(job), "Gönderen", "/alınanlar"}};
    return state;
}

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long statusKib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::atol(line.c_str() + std::char_traits<char>::length(field));
        }
    }
    return -1;
}

// Runs the event loop until the window shows a new frame, or 10 s pass; false then.
bool nextFrame(QQuickWindow& window) {
    QEventLoop loop;
    bool shown = false;
    const auto swapped = QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, [&] {
        shown = true;
        loop.quit();
    });
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    window.requestUpdate();
    loop.exec();
    QObject::disconnect(swapped);
    return shown;
}

void runFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

int runCase(const std::string& name, const std::filesystem::path& storeDir, int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
    }
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    QGuiApplication application(argc, argv);
    ui::test::RecordingGeneralActions actions;
    ui::GeneralTransferApp app(actions);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(":/qt/qml"));
    engine.rootContext()->setContextProperty(QStringLiteral("benchApp"), &app);
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Tandrel.Ui
Window {
    width: 390
    height: 800
    visible: true
    GeneralTransferScreen { app: benchApp }
}
)",
                      QUrl(QStringLiteral("qrc:/bench/Main.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (window == nullptr) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    const auto publishNow = [&](ui::GeneralTransferState state) {
        app.publish(std::move(state));
        QCoreApplication::sendPostedEvents(&app, QEvent::MetaCall);
    };

    if (name == "transfer") {
        const auto whole = manifest();
        auto job = TransferJob::restore(whole, TransferDirection::RECEIVE, sender(), TransferJobState::TRANSFERRING,
                                        std::nullopt, {}, std::nullopt, std::nullopt);
        publishNow(stateWith(job));
        nextFrame(*window);
        for (int step = 1; step <= 20; ++step) {
            job = job.transition(transfer::TransferJobEvent::Progress{transfer::TransferProgress(
                *whole.totalBytes() * step / 20, static_cast<std::int32_t>(whole.entries().size()) * step / 20)});
            publishNow(stateWith(job));
            nextFrame(*window);
        }
        publishNow(
            stateWith(TransferJob::restore(whole, TransferDirection::RECEIVE, sender(), TransferJobState::COMPLETED,
                                           std::nullopt, results(whole), std::nullopt, std::nullopt)));
    } else {
        const auto store = store::openStore(storeDir);
        const auto rows = store->transfers().all();
        if (rows.size() != 1) {
            std::fprintf(stderr, "the seeded store holds %zu jobs\n", rows.size());
            return 1;
        }
        publishNow(stateWith(store->transfers().job(rows.front().id)));
        store->close();
    }
    if (!nextFrame(*window)) {
        std::fprintf(stderr, "no frame\n");
        return 1;
    }
    const double cpuAtFrame = cpuSeconds();
    runFor(kQuietSeconds * 1000);
    const double quietCpu = cpuSeconds() - cpuAtFrame;

    QElapsedTimer timer;
    timer.start();
    app.selectTab(1);
    nextFrame(*window);
    const double openMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    auto* content = testing::findItem(window->contentItem(), QStringLiteral("content"));
    if (content == nullptr) {
        std::fprintf(stderr, "no content\n");
        return 1;
    }
    double longestMs = 0;
    double totalMs = 0;
    int steps = 0;
    QElapsedTimer scrolling;
    scrolling.start();
    while (!content->property("atYEnd").toBool() && steps < kMaxSteps &&
           scrolling.elapsed() < kMaxScrollSeconds * 1000) {
        timer.restart();
        const double page = content->height();
        content->setProperty("contentY", content->property("contentY").toDouble() + page);
        nextFrame(*window);
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        longestMs = std::max(longestMs, ms);
        totalMs += ms;
        ++steps;
    }
    std::printf("%-8s VmHWM %6.1f MiB  VmRSS %6.1f MiB  CPU in %d s after the first frame %5.2f s  "
                "open Geçmiş %6.1f ms  scroll %d steps, longest %6.1f ms, mean %5.1f ms%s\n",
                name.c_str(), static_cast<double>(statusKib("VmHWM:")) / 1024.0,
                static_cast<double>(statusKib("VmRSS:")) / 1024.0, kQuietSeconds, quietCpu, openMs, steps, longestMs,
                steps > 0 ? totalMs / steps : 0.0, content->property("atYEnd").toBool() ? "" : " (end not reached)");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3) {
        return runCase(argv[1], argv[2], argc, argv);
    }
    // Each case in a process of its own; benchmark-library options are ignored.
    const auto directory =
        std::filesystem::temp_directory_path() / ("tandrel-bench-general-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    seed(directory);
    int failed = 0;
    for (const char* name : {"transfer", "restart"}) {
        const std::string command = "'" + std::string(argv[0]) + "' " + name + " '" + directory.string() + "'";
        failed += std::system(command.c_str()) != 0 ? 1 : 0;
    }
    std::filesystem::remove_all(directory);
    return failed == 0 ? 0 : 1;
}
