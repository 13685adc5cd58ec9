/*
 * Sends a wait with a deadline to that deadline's own clock, and one without straight to the
 * condition variable, where only readiness or a stop ends it.
 */
#include "runtime/Deadline.h"

namespace tandrel::runtime {

WaitOutcome waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, std::stop_token stop,
                    const Deadline& deadline, const std::function<bool()>& ready) {
    if (!deadline.isNever()) {
        return deadline.clock().wait(lock, cv, std::move(stop), deadline.atMs(), ready);
    }
    if (cv.wait(lock, stop, ready)) {
        return WaitOutcome::READY;
    }
    return WaitOutcome::STOPPED;
}

} // namespace tandrel::runtime
