#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

// Launched main-thread tasks. A task is a QCoro coroutine taking the stop token of its job; it
// passes the token to every suspension point of its own (onPool, AsyncMutex::lock, ...), so
// cancelling the job ends it at its next one with CancelledError.
namespace tandrel::ios {

using JobBody = std::function<QCoro::Task<>(std::stop_token)>;

// The handle of one launched task: cancel it, ask whether it still runs, wait for its end.
// Copies share the task. Main thread only.
class Job {
public:
    class JoinAwaiter {
    public:
        explicit JoinAwaiter(std::shared_ptr<struct JobState> state) : state_(std::move(state)) {}
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept {}

    private:
        std::shared_ptr<struct JobState> state_;
    };

    Job() = default;
    explicit Job(std::shared_ptr<JobState> state) : state_(std::move(state)) {}

    // Launched and not yet ended.
    bool active() const noexcept;
    // Requests the stop. A task stopped before its body began still begins it and meets the stop
    // at its first suspension point, so its own clean-up always runs.
    void cancel();
    std::stop_token token() const;
    // Completes once the task has ended, however it ended; never fails. A handle without a task
    // completes at once.
    JoinAwaiter join() const { return JoinAwaiter(state_); }

    bool operator==(const Job& other) const noexcept { return state_ == other.state_; }

private:
    std::shared_ptr<JobState> state_;
};

struct JobState {
    std::stop_source stop;
    bool ended = false;
    std::vector<std::coroutine_handle<>> joiners;
};

// A supervisor of tasks on the main thread: a failing task ends alone. A task's body starts from
// the main loop after what is queued there, never inside launch. A failure that escapes a body
// goes to the system log with its type name; a cancellation ends the task quietly.
class AppScope {
public:
    AppScope();
    // Cancels what still runs and waits for it (drain).
    ~AppScope();
    AppScope(const AppScope&) = delete;
    AppScope& operator=(const AppScope&) = delete;

    Job launch(JobBody body);

    std::size_t liveJobs() const noexcept { return live_->size(); }

    // Cancels every task and runs the main loop until all have ended or `limit` has passed;
    // true when all ended. For owners that do go away (tests): the app's scopes never end.
    bool drain(std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    using Live = std::vector<std::shared_ptr<JobState>>;

    static QCoro::Task<> run(std::shared_ptr<JobState> state, JobBody body, std::shared_ptr<Live> live);

    std::shared_ptr<Live> live_;
};

} // namespace tandrel::ios
