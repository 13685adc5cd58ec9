/*
 * One holder at a time passes: enter waits until held_ is clear and sets it under the mutex, and
 * the returned Hold calls leave when destroyed, waking the waiters to recheck.
 */
#include "session/SerialGate.h"

#include "runtime/CancelledError.h"
#include "runtime/Deadline.h"

#include <utility>

namespace tandrel::session {

SerialGate::Hold SerialGate::enter(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (runtime::waitFor(lock, changed_, std::move(stop), runtime::Deadline::never(), [this] { return !held_; }) !=
        runtime::WaitOutcome::READY) {
        throw runtime::CancelledError();
    }
    held_ = true;
    return Hold(*this);
}

void SerialGate::leave() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    changed_.notify_all();
}

} // namespace tandrel::session
