/*
 * Works through the state that handles and their task share: finish() sets the flag under the
 * mutex and wakes every join(), while cancel() uses the stop source without that lock.
 */
#include "runtime/Task.h"

#include "runtime/Failure.h"

namespace tandrel::runtime {

void Task::cancel() {
    if (state_) {
        state_->stop.request_stop();
    }
}

void Task::join() {
    if (!state_) {
        return;
    }
    std::unique_lock lock(state_->mutex);
    // Without this check, the wait below would block its own finish forever.
    if (!state_->finished && state_->thread == std::this_thread::get_id()) {
        throw StateError("task cannot join itself");
    }
    state_->done.wait(lock, [this] { return state_->finished; });
}

bool Task::done() const {
    if (!state_) {
        return true;
    }
    std::lock_guard lock(state_->mutex);
    return state_->finished;
}

void Task::State::finish() {
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_all();
}

} // namespace tandrel::runtime
