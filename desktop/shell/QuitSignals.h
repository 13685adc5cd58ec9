#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace tandrel::ios {

// SIGTERM and SIGINT as one Qt signal on the main thread, so that a session logout or a Ctrl+C
// leaves the app the way closing its window does. One instance per process; the handlers stay
// installed for the life of the process.
class QuitSignals : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

Q_SIGNALS:
    void quitRequested();

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace tandrel::ios
