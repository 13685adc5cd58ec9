#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

// The handle of one task launched in a Scope (runtime/Scope.h). The scope owns the thread;
// the handle only stops the task and waits for it, and may be dropped at any time.
//
//     Task deadline = scope_.launch([this](std::stop_token stop) { watchWrite(stop); });
//     ...
//     deadline.cancel();          // on every path out of the write
//     job.cancel(); job.join();   // stop a run and wait until it has left
namespace tandrel::runtime {

class Task {
public:
    Task() = default;

    // Requests stop on the task; it does not wait.
    void cancel();
    // Waits, without a time limit and not cancellable, until the task's function has returned.
    // A task cannot join itself (StateError). An empty handle returns at once.
    void join();
    bool done() const;

private:
    friend class Scope;

    struct State {
        std::stop_source stop;
        std::thread::id thread;
        mutable std::mutex mutex;
        std::condition_variable done;
        bool finished = false;

        void finish();
    };

    explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

} // namespace tandrel::runtime
