#include "TandrelShare/ShareArguments.h"
#include "TandrelShare/ShareBuildSettings.h"
#include "TandrelShare/ShareContainer.h"
#include "TandrelShare/ShareViewController.h"
#include "TandrelShare/ShareWindow.h"
#include "TandrelShare/TerminationSignals.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>

#include <cstdio>

namespace {

constexpr int kExitSaved = 0;
constexpr int kExitCancelled = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoWindow = 3;

void writeLine(std::FILE* stream, const QString& line) {
    std::fputs(line.toUtf8().append('\n').constData(), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char** argv) {
    using namespace tandrel::share;

    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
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

    // Qt sees no argument of ours: a shared path such as "-platform" must stay a path.
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);

    ShareViewController controller(
        shareInputItems(parsed.items, QDir::currentPath()), [] { return appGroupContainer(bundleAppGroup()); },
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
