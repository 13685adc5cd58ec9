#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace tandrel::share {

// Turns SIGINT, SIGTERM and SIGHUP into one Qt signal on the main thread, so that a share
// stopped from the shell takes the cancel path and leaves no work directory behind. One
// instance per process; the handlers stay installed for the life of the process.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested();

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace tandrel::share
