#include "runtime/WakeSignal.h"

#include "runtime/CancelledError.h"

namespace tandrel::runtime {

void WakeSignal::notify() {
    // Notified under the lock, so a woken owner may destroy the signal at once.
    std::lock_guard lock(mutex_);
    pending_ = true;
    cv_.notify_all();
}

bool WakeSignal::wait(std::stop_token stop, const Deadline& deadline) {
    std::unique_lock lock(mutex_);
    switch (waitFor(lock, cv_, std::move(stop), deadline, [this] { return pending_; })) {
    case WaitOutcome::READY:
        pending_ = false;
        return true;
    case WaitOutcome::DEADLINE:
        return false;
    case WaitOutcome::STOPPED:
        throw CancelledError();
    }
    return false;
}

} // namespace tandrel::runtime
