// A selection too large for one transfer, refused as the user meets it: through the app's own
// general controller, its real picked-file reader and its coordinator over a real store, with
// 100,000 empty files "buyuk/klasör-NNN/dosya-NNN" (100 folders of 1,000 files) on the real disk.
// Files are made once, outside every figure.
//
//   pick  the folder "buyuk" handed to addUrls, as the picker answers: from that call to the
//         refusal text in the screen's state, with nothing selected.
//   send  the first half of its folders picked as one selection, the second half as another
//         (each fits); from the send tap to the refusal text, with no job queued. The device is a
//         typed address where nothing listens: nothing is reached.
//
// Also prints the largest number of entries named like these that one transfer request holds,
// from the exact count over the manifest a pick makes, and the request's bytes per entry.
//
//   bench_oversized_selection [--files N] [--runs N] [--dir DIR]
//
// One line per case and run with the load average it ran under, then the median and range.
#include "desktop/general/IosTransferController.h"
#include "device/DiscoveryService.h"
#include "platform/files/PathFileAccess.h"
#include "runtime/StateFlow.h"
#include "transfer/files/IosFileContentAccess.h"
#include "transfer/stream/RequestTooLarge.h"
#include "ui/kit/TransferTexts.h"
#include "wire/LogicalFraming.h"

#include <QApplication>
#include <QSettings>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tandrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    int files = 100'000;
    int runs = 3;
    fs::path dir = "/var/tmp";
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag.starts_with("--benchmark")) {
            // The benchmark library's options, which scripts/bench hands every program: not ours.
            --i;
            continue;
        }
        if (i + 1 >= argc) {
            std::cerr << "option " << flag << " needs a value\n";
            std::exit(2);
        }
        if (flag == "--files") {
            options.files = std::max(1, std::atoi(argv[i + 1]));
        } else if (flag == "--runs") {
            options.runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (flag == "--dir") {
            options.dir = argv[i + 1];
        } else {
            std::cerr << "unknown option " << flag << "\n";
            std::exit(2);
        }
    }
    return options;
}

std::string load() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

// Discovery that publishes and finds nothing: the refusal needs no device.
class QuietDiscovery final : public device::DiscoveryService {
public:
    device::DiscoveryStateView state() override { return device::DiscoveryStateView(flow_); }
    std::optional<device::DiscoveredDevice> resolve(const std::string&, std::stop_token) override {
        return std::nullopt;
    }
    void start(const device::DeviceAdvertisement&) override {
        flow_.set(device::DiscoveryState(device::DiscoveryStatus::SEARCHING, {}));
    }
    void stop() override { flow_.set(device::DiscoveryState(device::DiscoveryStatus::STOPPED)); }
    void update(const device::DeviceAdvertisement&) override {}

private:
    runtime::StateFlow<device::DiscoveryState> flow_{device::DiscoveryState(device::DiscoveryStatus::STOPPED)};
};

// The folder "buyuk" holding `files` empty files, 1,000 to a folder; returns those folders.
std::vector<fs::path> makeFiles(const fs::path& top, int files) {
    std::vector<fs::path> folders;
    for (int folder = 0; folder * 1'000 < files; ++folder) {
        char name[32];
        std::snprintf(name, sizeof name, "klasör-%03d", folder);
        folders.push_back(top / name);
        fs::create_directories(folders.back());
        for (int file = 0; file < 1'000 && folder * 1'000 + file < files; ++file) {
            char fileName[32];
            std::snprintf(fileName, sizeof fileName, "dosya-%03d", file);
            std::ofstream(folders.back() / fileName).flush();
        }
    }
    return folders;
}

QUrl url(const fs::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

template <class Predicate> bool pumpUntil(Predicate done, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The largest prefix of the manifest's entries (a manifest in itself: parents sort before their
// children) whose request fits one message.
std::size_t largestFitting(const transfer::TransferManifest& manifest) {
    const auto& entries = manifest.entries();
    const auto prefix = [&](std::size_t count) {
        std::vector<transfer::TransferEntry> kept(entries.begin(),
                                                  entries.begin() + static_cast<std::ptrdiff_t>(count));
        std::vector<std::string> roots;
        for (const auto& entry : kept) {
            if (entry.relativePath().find('/') == std::string::npos) {
                roots.push_back(entry.id());
            }
        }
        return transfer::TransferManifest(manifest.transferId(), roots, std::move(kept));
    };
    std::size_t fits = 1;
    std::size_t over = entries.size() + 1;
    while (over - fits > 1) {
        const std::size_t middle = fits + (over - fits) / 2;
        if (transfer::requestSize(prefix(middle)) <= wire::LogicalFraming::kMaxMessage) {
            fits = middle;
        } else {
            over = middle;
        }
    }
    return fits;
}

void summary(const std::string& name, std::vector<double> figures) {
    std::sort(figures.begin(), figures.end());
    std::printf("%-5s median %.3f s, range %.3f-%.3f s over %zu runs\n", name.c_str(), figures[figures.size() / 2],
                figures.front(), figures.back(), figures.size());
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    const fs::path root = options.dir / ("tandrel-oversized-" + std::to_string(::getpid()));
    fs::create_directories(root);
    const fs::path top = root / "buyuk";
    const auto folders = makeFiles(top, options.files);
    std::vector<QUrl> firstHalf;
    std::vector<QUrl> secondHalf;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        (i < folders.size() / 2 ? firstHalf : secondHalf).push_back(url(folders[i]));
    }
    const std::string text(ui::failureMessage(transfer::TransferFailure::REQUEST_TOO_LARGE));

    {
        transfer::IosFileContentAccess access(std::make_shared<platform::PathFileAccess>());
        const auto preparing = Clock::now();
        const auto content = access.prepare({transfer::PickedUrl::file(top.string())});
        const auto counting = Clock::now();
        const auto& manifest = content.manifest();
        const std::size_t bytes = transfer::requestSize(manifest);
        std::printf("reading the picked folders: %.3f s; counting their request: %.3f s\n",
                    seconds(counting - preparing), seconds(Clock::now() - counting));
        std::printf("request of %zu entries: %zu bytes (%.1f per entry), limit %zu\n", manifest.entries().size(), bytes,
                    static_cast<double>(bytes) / static_cast<double>(manifest.entries().size()),
                    wire::LogicalFraming::kMaxMessage);
        std::printf("largest request of such names: %zu entries\n", largestFitting(manifest));
        if (bytes <= wire::LogicalFraming::kMaxMessage) {
            std::cerr << "these files fit one request: nothing to refuse; pick more with --files\n";
            fs::remove_all(root);
            return 2;
        }
    }

    int qtArgc = 1;
    char qtName[] = "bench_oversized_selection";
    char* qtArgv[] = {qtName, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(qtArgc, qtArgv);

    ios::IosTransferControllerOptions controllerOptions;
    controllerOptions.stateDirectory = (root / "state").string();
    controllerOptions.destination = (root / "Alınanlar").string();
    controllerOptions.discovery = std::make_shared<QuietDiscovery>();
    controllerOptions.bindHost = "127.0.0.1";
    controllerOptions.address = [] { return std::optional<std::string>("127.0.0.1"); };
    controllerOptions.defaults =
        std::make_shared<QSettings>(QString::fromStdString((root / "defaults.ini").string()), QSettings::IniFormat);
    controllerOptions.name = "Bench";
    ios::IosTransferController controller(std::move(controllerOptions));
    // What the figures wait for, noted as each state is published: copying a state that holds
    // 100,000 entries to look at it would cost the bench more than the refusal.
    struct Seen {
        bool ready = false;
        std::optional<std::string> error;
        bool selectionBusy = false;
        std::size_t selections = 0;
        bool jobs = false;
        bool canSend = false;
    };
    Seen seen;
    const auto subscription = controller.state().subscribe([&seen](const ui::GeneralTransferState& now) {
        seen = Seen{now.ready, now.error, now.selectionBusy, now.selections.size(), !now.jobs.empty(), now.canSend()};
    });
    const auto state = [&seen]() -> const Seen& { return seen; };
    controller.start();
    if (!pumpUntil([&] { return state().ready; })) {
        std::cerr << "the stack did not start\n";
        return 1;
    }
    // A typed address where nothing listens: the send would fail to connect, were it queued.
    controller.connect("127.0.0.1:9");

    std::vector<double> picks;
    std::vector<double> sends;
    bool ok = true;
    for (int run = 0; run < options.runs && ok; ++run) {
        controller.dismissError();
        const auto tapped = Clock::now();
        controller.addUrls({url(top)}, transfer::TransferContentKind::FOLDER);
        ok = pumpUntil([&] { return state().error && !state().selectionBusy; }) && *state().error == text &&
             state().selections == 0;
        picks.push_back(seconds(Clock::now() - tapped));
        std::printf("pick  run %d: %.3f s, load %s%s\n", run + 1, picks.back(), load().c_str(), ok ? "" : " FAILED");

        controller.dismissError();
        controller.addUrls(firstHalf, transfer::TransferContentKind::FOLDER);
        ok = ok && pumpUntil([&] { return state().selections == 1 && !state().selectionBusy; });
        controller.addUrls(secondHalf, transfer::TransferContentKind::FOLDER);
        ok = ok && pumpUntil([&] { return state().selections == 2 && !state().selectionBusy; }) && !state().error &&
             state().canSend;
        const auto sent = Clock::now();
        controller.send();
        ok = ok && pumpUntil([&] { return state().error.has_value(); }) && *state().error == text && !state().jobs;
        sends.push_back(seconds(Clock::now() - sent));
        std::printf("send  run %d: %.3f s, load %s%s\n", run + 1, sends.back(), load().c_str(), ok ? "" : " FAILED");
        controller.clearSelection();
        ok = ok && pumpUntil([&] { return state().selections == 0; });
    }
    if (ok) {
        summary("pick", picks);
        summary("send", sends);
    }
    fs::remove_all(root);
    return ok ? 0 : 1;
}
