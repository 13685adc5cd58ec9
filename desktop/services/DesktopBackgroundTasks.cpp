/*
 * Provides background tasks within the app's own process, where nothing expires them. A continued
 * task is registered under an identifier, submitted, and launched from a queued call on the main
 * thread; completing it removes the registration. The bookkeeping sits in one shared State behind
 * a mutex, and queued calls and tasks hold it weakly, so they do nothing once it is gone.
 */
#include "desktop/services/DesktopBackgroundTasks.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QThread>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace tandrel::ios {

namespace {

// The scheduler's code for an identifier that was never registered.
constexpr std::int64_t kNotPermitted = 3;

} // namespace

struct DesktopBackgroundTasks::State {
    std::mutex mutex;
    // Starts at 1 because 0 is kInvalidBackgroundTask.
    BackgroundTaskId nextLimited = 1;
    std::set<BackgroundTaskId> limited;
    std::map<std::string, std::function<void(std::shared_ptr<ContinuedTask>)>> registered;
    // Submitted and not launched yet.
    std::set<std::string> submitted;

    // Erases both entries under one lock, which keeps every submitted identifier registered; the
    // queued launch relies on that. Unknown identifiers are ignored.
    void forget(const std::string& identifier) {
        std::lock_guard guard(mutex);
        registered.erase(identifier);
        submitted.erase(identifier);
    }
};

namespace {

// A task that nothing takes away. A desktop has no system display of it: the app's own screens
// show the transfer's progress, so title and progress go nowhere.
class DesktopContinuedTask final : public ContinuedTask {
public:
    // `done` releases the task's registration once it completes.
    explicit DesktopContinuedTask(std::function<void()> done) : done_(std::move(done)) {}

    void setExpirationHandler(std::function<void()> handler) override { expiration_ = std::move(handler); }
    void setCancellationHandler(std::function<void()> handler) override { cancellation_ = std::move(handler); }
    bool cancelled() const override { return false; }
    void setProgress(std::int64_t, std::int64_t) override {}
    void updateTitle(const std::string&, const std::string&) override {}
    void complete(bool) override {
        // Drops the handlers to free what they captured, which also breaks a cycle when a handler
        // holds this task.
        expiration_ = nullptr;
        cancellation_ = nullptr;
        if (done_) {
            // Emptied before the call, so a second complete cannot remove a registration made
            // since under the same identifier.
            std::exchange(done_, nullptr)();
        }
    }

private:
    std::function<void()> done_;
    std::function<void()> expiration_;
    std::function<void()> cancellation_;
};

} // namespace

DesktopBackgroundTasks::DesktopBackgroundTasks() : state_(std::make_shared<State>()) {}

DesktopBackgroundTasks::~DesktopBackgroundTasks() = default;

bool DesktopBackgroundTasks::isMainThread() const {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void DesktopBackgroundTasks::runOnMain(std::function<void()> work) {
    if (isMainThread()) {
        work();
        return;
    }
    // Without an application object there is no loop to queue to, and the work is dropped.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    }
}

bool DesktopBackgroundTasks::applicationActive() const {
    const auto* gui = qobject_cast<const QGuiApplication*>(QCoreApplication::instance());
    if (gui == nullptr) {
        // Without a GUI application there is no window state to ask, so the process counts as
        // active.
        return true;
    }
    // An unfocused desktop window still runs in the foreground.
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    return state == Qt::ApplicationActive || state == Qt::ApplicationInactive;
}

// The expiration handler is discarded, since no limit is enforced here. The first two calls return
// 1 and 2; after endLimited(1) one task is left and the next identifier is 3, as none is reused.
BackgroundTaskId DesktopBackgroundTasks::beginLimited(const std::string&, std::function<void()>) {
    std::lock_guard guard(state_->mutex);
    const BackgroundTaskId task = state_->nextLimited++;
    state_->limited.insert(task);
    return task;
}

void DesktopBackgroundTasks::endLimited(BackgroundTaskId task) {
    std::lock_guard guard(state_->mutex);
    state_->limited.erase(task);
}

bool DesktopBackgroundTasks::registerContinued(const std::string& identifier,
                                               std::function<void(std::shared_ptr<ContinuedTask>)> launch) {
    std::lock_guard guard(state_->mutex);
    // An identifier already registered keeps its first handler, and the result is false.
    return state_->registered.emplace(identifier, std::move(launch)).second;
}

SubmitResult DesktopBackgroundTasks::submitContinued(const ContinuedRequest& request) {
    QCoreApplication* app = QCoreApplication::instance();
    {
        std::lock_guard guard(state_->mutex);
        // The order matters: insert runs last, so an unregistered identifier never enters
        // submitted. A second submit before the launch fails at the insert, with the same code.
        if (app == nullptr || !state_->registered.contains(request.identifier) ||
            !state_->submitted.insert(request.identifier).second) {
            return {false, kNotPermitted};
        }
    }
    std::weak_ptr<State> weak = state_;
    const std::string identifier = request.identifier;
    QMetaObject::invokeMethod(
        app,
        [weak, identifier] {
            auto state = weak.lock();
            if (state == nullptr) {
                return;
            }
            std::function<void(std::shared_ptr<ContinuedTask>)> launch;
            {
                std::lock_guard guard(state->mutex);
                // A request withdrawn before its turn is not launched.
                if (state->submitted.erase(identifier) == 0) {
                    return;
                }
                // The entry must exist, since submitted held the identifier under this same lock.
                // The handler is copied so that it runs after the lock is released: a task
                // completed inside it calls forget, which takes the mutex again.
                launch = state->registered.at(identifier);
            }
            launch(std::make_shared<DesktopContinuedTask>([weak, identifier] {
                if (auto alive = weak.lock()) {
                    alive->forget(identifier);
                }
            }));
        },
        Qt::QueuedConnection);
    return {true, 0};
}

// Withdraws a request still waiting for its turn and drops the registration too, so the identifier
// must be registered again before another submit. A task already launched is not told.
void DesktopBackgroundTasks::cancelContinued(const std::string& identifier) {
    state_->forget(identifier);
}

std::size_t DesktopBackgroundTasks::limitedTasks() const {
    std::lock_guard guard(state_->mutex);
    return state_->limited.size();
}

std::size_t DesktopBackgroundTasks::continuedRegistrations() const {
    std::lock_guard guard(state_->mutex);
    return state_->registered.size();
}

} // namespace tandrel::ios
