/*
 * Carries process signals into Qt's event loop through a pipe: the handler writes a byte, the
 * notifier wakes the loop, and the lambda drains the pipe before it emits. The pipe is shared by
 * the whole process and stays open, since the handlers outlive the object.
 */
#include "TandrelShare/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace tandrel::share {

namespace {

// The self-pipe: the handler only writes one byte, which is async-signal-safe.
int gPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    // The pipe does not block: when it is full the byte is dropped, and the bytes already waiting
    // still wake the reader.
    [[maybe_unused]] const ssize_t ignored = ::write(gPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // The pipe has to exist before the handlers are installed, or an early signal would write to
    // descriptor -1 and be lost.
    if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("termination signals cannot be watched");
    }
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
    notifier_ = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        // Signals that arrive together give one emission; the read fails once the pipe is empty,
        // which ends the loop.
        char bytes[16];
        while (::read(gPipe[0], bytes, sizeof bytes) > 0) {
        }
        emit terminationRequested();
    });
}

TerminationSignals::~TerminationSignals() = default;

} // namespace tandrel::share
