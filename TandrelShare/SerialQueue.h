#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace tandrel::share {

// Runs tasks one at a time, in order, on one thread of its own. Tasks must not throw.
// Destroying the queue drops the tasks not yet started and waits for the running one; when the
// last owner goes away on the queue's own thread, that thread ends by itself after the task.
class SerialQueue {
public:
    SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;
    ~SerialQueue();

    void dispatch(std::function<void()> task);

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace tandrel::share
