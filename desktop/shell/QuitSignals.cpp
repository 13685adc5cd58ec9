/*
 * Carries a signal to the main loop: the handler writes one byte to a pipe, and a notifier on its
 * read end emits quitRequested. The pipe exists before the handlers are installed, so they have a
 * descriptor to write to.
 */
#include "desktop/shell/QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace tandrel::ios {
namespace {

// A signal handler may only write: it wakes the main loop through this pipe.
int gWake[2] = {-1, -1};

extern "C" void onQuitSignal(int) {
    // The interrupted code may be about to read errno, which write can change.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(gWake[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    if (gWake[0] < 0 && ::pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("quit signals cannot be watched");
    }
    notifier_ = std::make_unique<QSocketNotifier>(gWake[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        char drained[16];
        // The read is non-blocking, so the loop ends once the pipe is empty; signals that piled up
        // give one quitRequested.
        while (::read(gWake[0], drained, sizeof drained) > 0) {
        }
        Q_EMIT quitRequested();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

QuitSignals::~QuitSignals() = default;

} // namespace tandrel::ios
