#pragma once

#include "desktop/services/AppScope.h"

#include <QObject>
#include <QWindow>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The app's window scene: it shows the window with the root view, starts the transfer stack,
// then hands the URLs it was opened with to the controller; later it hands over URLs that reach
// the running app and tells the controller when the app becomes active and when it is left.
// Main thread only.
namespace tandrel::ios {

// What the scene asks of the process-wide transfer controller.
class SceneTransfers {
public:
    virtual ~SceneTransfers() = default;
    virtual Job start() = 0;
    virtual void activate() = 0;
    virtual Job background() = 0;
};

class SceneDelegate : public QObject {
    Q_OBJECT

public:
    // `makeWindow` builds the window with the root view as its whole content; `route` takes each
    // URL (the outside-link prompt in the app).
    SceneDelegate(SceneTransfers& transfers, std::function<std::unique_ptr<QWindow>()> makeWindow,
                  std::function<void(const std::string&)> route, QObject* parent = nullptr);

    // The scene connects: window shown, stack started, then the URLs handed over in order.
    void willConnect(const std::vector<std::string>& urls);
    // URLs opened while the app runs.
    void openUrlContexts(const std::vector<std::string>& urls);
    void didBecomeActive();
    // The app is being left; the job checkpoints what runs.
    Job didEnterBackground();

    QWindow* window() const noexcept { return window_.get(); }

private:
    // Each text as it came, byte for byte: one that is not UTF-8 is refused downstream, never repaired.
    void handleUrls(const std::vector<std::string>& urls);

    SceneTransfers& transfers_;
    std::function<std::unique_ptr<QWindow>()> makeWindow_;
    std::function<void(const std::string&)> route_;
    std::unique_ptr<QWindow> window_;
};

} // namespace tandrel::ios
