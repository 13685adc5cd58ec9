#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tandrel::ios {

using BackgroundTaskId = std::uint64_t;
// The identifier of no limited task.
constexpr BackgroundTaskId kInvalidBackgroundTask = 0;

// A continued-processing task the system launched: it shows a title, a subtitle and progress,
// and the user may cancel it there.
class ContinuedTask {
public:
    virtual ~ContinuedTask() = default;

    // Handlers may be called on any thread; none clears one.
    virtual void setExpirationHandler(std::function<void()> handler) = 0;
    virtual void setCancellationHandler(std::function<void()> handler) = 0;
    // Whether the user cancelled the task's progress.
    virtual bool cancelled() const = 0;
    virtual void setProgress(std::int64_t total, std::int64_t completed) = 0;
    virtual void updateTitle(const std::string& title, const std::string& subtitle) = 0;
    virtual void complete(bool success) = 0;
};

struct ContinuedRequest {
    std::string identifier;
    std::string title;
    std::string subtitle;
};

struct SubmitResult {
    bool submitted;
    // The system's error code, 0 when it gave none.
    std::int64_t code;
};

// What background leases need of the system: the main thread, the application's state, limited
// background tasks and continued-processing tasks.
class BackgroundTaskSystem {
public:
    virtual ~BackgroundTaskSystem() = default;

    virtual bool isMainThread() const = 0;
    // Runs at once on the main thread, else queues the call to it.
    virtual void runOnMain(std::function<void()> work) = 0;
    // The application is active in the foreground.
    virtual bool applicationActive() const = 0;
    virtual bool continuedProcessingAvailable() const = 0;

    // A limited task, or kInvalidBackgroundTask when refused. The expiration handler runs on the
    // main thread and does not end the task.
    virtual BackgroundTaskId beginLimited(const std::string& name, std::function<void()> expiration) = 0;
    virtual void endLimited(BackgroundTaskId task) = 0;

    // The launch handler runs on the main thread when the system starts a submitted request;
    // it may receive no task.
    virtual bool registerContinued(const std::string& identifier,
                                   std::function<void(std::shared_ptr<ContinuedTask>)> launch) = 0;
    // Fails rather than waits when the task cannot start now.
    virtual SubmitResult submitContinued(const ContinuedRequest& request) = 0;
    virtual void cancelContinued(const std::string& identifier) = 0;
};

} // namespace tandrel::ios
