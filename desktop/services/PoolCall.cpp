/*
 * Blocks the calling thread on work posted to the main thread, and brings back its end or its
 * exception.
 */
#include "desktop/services/PoolCall.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace tandrel::ios {

void runOnMainAndWait(const std::stop_token& stop, std::function<void()> work) {
    struct Handoff {
        std::mutex mutex;
        std::condition_variable_any done;
        bool ran = false;
        std::exception_ptr failure;
    };
    // Owned by both sides: after a stop the waiter leaves, while the posted work may still report
    // here.
    auto handoff = std::make_shared<Handoff>();
    postToMain([handoff, work = std::move(work)] {
        std::exception_ptr failure;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(handoff->mutex);
        handoff->ran = true;
        handoff->failure = failure;
        handoff->done.notify_all();
    });
    std::unique_lock lock(handoff->mutex);
    // Wakes on the work's end or a stop; when both have happened, the work's outcome wins.
    handoff->done.wait(lock, stop, [&] { return handoff->ran; });
    if (!handoff->ran) {
        throw runtime::CancelledError();
    }
    if (handoff->failure) {
        std::rethrow_exception(handoff->failure);
    }
}

} // namespace tandrel::ios
