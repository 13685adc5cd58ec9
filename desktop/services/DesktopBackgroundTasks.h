#pragma once

#include "desktop/services/BackgroundTaskSystem.h"

#include <memory>

namespace tandrel::ios {

// Background tasks on a desktop: nothing suspends a process that the user leaves, so every
// limited task is granted and never expires, and every continued request is launched on the
// next turn of the main loop. It counts the app as active unless its windows are hidden or the
// session suspended it. Needs a running Qt application for its main thread.
class DesktopBackgroundTasks final : public BackgroundTaskSystem {
public:
    DesktopBackgroundTasks();
    ~DesktopBackgroundTasks() override;

    bool isMainThread() const override;
    void runOnMain(std::function<void()> work) override;
    bool applicationActive() const override;
    bool continuedProcessingAvailable() const override { return true; }

    BackgroundTaskId beginLimited(const std::string& name, std::function<void()> expiration) override;
    void endLimited(BackgroundTaskId task) override;

    bool registerContinued(const std::string& identifier,
                           std::function<void(std::shared_ptr<ContinuedTask>)> launch) override;
    SubmitResult submitContinued(const ContinuedRequest& request) override;
    void cancelContinued(const std::string& identifier) override;

    // Limited tasks held and continued tasks registered, for a look at what is outstanding.
    std::size_t limitedTasks() const;
    std::size_t continuedRegistrations() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace tandrel::ios
