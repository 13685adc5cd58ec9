#include "TandrelShare/ShareArguments.h"
#include "TandrelShare/ShareBuildSettings.h"
#include "TandrelShare/ShareContainer.h"
#include "TandrelShare/ShareDisplay.h"
#include "TandrelShare/ShareViewController.h"
#include "TandrelShare/ShareWindow.h"
#include "TandrelShare/TerminationSignals.h"

#include <QByteArrayList>
#include <QGuiApplication>
#include <QQmlEngine>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

constexpr int kExitSaved = 0;
constexpr int kExitCancelled = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoWindow = 3;

void writeLine(std::FILE* stream, const QString& line) {
    std::fputs(line.toUtf8().append('\n').constData(), stream);
    std::fflush(stream);
}

QByteArray currentDirectory() {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    // Without it, relative paths are still taken from wherever the process is.
    return error ? QByteArray(".") : QByteArray::fromStdString(current.native());
}

} // namespace

int main(int argc, char** argv) {
    using namespace tandrel::share;

    // Arguments stay bytes: a path's name need not be UTF-8.
    QByteArrayList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QByteArray(argv[i]));
    }
    const ShareArguments parsed = parseShareArguments(arguments);
    if (parsed.error) {
        std::fputs(parsed.error->toUtf8().constData(), stderr);
        return kExitUsage;
    }
    if (parsed.help) {
        std::fputs(shareUsage().toUtf8().constData(), stdout);
        return kExitSaved;
    }

    if (!windowPlatformAvailable([](const char* name) { return qgetenv(name); })) {
        std::fputs(noWindowMessage().toUtf8().constData(), stderr);
        return kExitUsage;
    }

    // Qt sees no argument of ours: a shared path such as "-platform" must stay a path.
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);

    ShareViewController controller(
        shareInputItems(parsed.items, currentDirectory()), [] { return appGroupContainer(bundleAppGroup()); },
        [](const QString& line) { writeLine(stderr, line); });
    // What the window shows is also written out, for a share started from a shell.
    QObject::connect(&controller, &ShareViewController::statusChanged, &controller,
                     [&controller] { writeLine(stdout, controller.status()); });
    QObject::connect(&controller, &ShareViewController::requestCompleted, &application,
                     [] { QCoreApplication::exit(kExitSaved); });
    QObject::connect(&controller, &ShareViewController::requestCancelled, &application,
                     [](int) { QCoreApplication::exit(kExitCancelled); });

    // Stopped from the shell: the same as the cancel button.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &controller,
                     &ShareViewController::cancelDraft);

    QQmlEngine engine;
    const std::unique_ptr<QObject> window = createShareWindow(engine, &controller);
    if (!window) {
        return kExitNoWindow;
    }
    controller.viewDidLoad();
    return QGuiApplication::exec();
}
