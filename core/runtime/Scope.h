#pragma once

#include "runtime/Task.h"

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>

// A supervisor over the background tasks of one object: each task is a std::jthread that gets a
// std::stop_token and must pass it to every blocking call. A task that throws ends alone: its
// failure goes to the scope's failure handler and its siblings run on. A task that ends with
// CancelledError after being stopped is not a failure.
//
//     class Session {
//         runtime::Scope scope_{[](std::exception_ptr) {}};   // what escapes is dropped
//         void startKeepAlive() { scope_.launch([this](std::stop_token stop) { keepAlive(stop); }); }
//         ~Session() { scope_.close(); }   // before the members the tasks use go away
//     };
//
// close() stops every task and joins them; later launches are refused with StateError. Called
// from one of the scope's own tasks, close() stops every task but joins none (a task cannot wait
// for itself, nor for a sibling that may be closing too); the owner's close() or the destructor
// joins them. Threads of tasks that have ended are joined at the next launch, so a long-lived
// scope that runs many short tasks does not collect threads.
namespace tandrel::runtime {

class Scope {
public:
    using FailureHandler = std::function<void(std::exception_ptr)>;

    // `onFailure` runs on the failing task's thread and must not throw.
    explicit Scope(FailureHandler onFailure);
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    // Closes. Destroyed from one of its own tasks, it joins the others and detaches that one.
    ~Scope();

    Task launch(std::function<void(std::stop_token)> body);
    void close();
    bool closed() const;

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

} // namespace tandrel::runtime
