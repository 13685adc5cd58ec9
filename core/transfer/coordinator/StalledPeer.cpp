/*
 * Blocks the calling thread between samples of a progress counter; a stop surfaces as
 * CancelledError from the sleep and skips the close.
 */
#include "transfer/coordinator/StalledPeer.h"

#include "runtime/CancelledError.h"

#include <algorithm>

namespace tandrel::transfer {

void closeOnceStalled(runtime::Clock& clock, std::int64_t stepMs, std::int64_t mostMs,
                      const std::function<std::int64_t()>& taken, const std::function<void()>& close,
                      std::stop_token stop) {
    const std::int64_t end = clock.deadlineAfter(mostMs);
    std::int64_t before = taken();
    try {
        for (;;) {
            // Capped so the last step cannot overrun the limit: steps of 400 under 1000, with
            // bytes still growing, wake at about 400, 800 and 1000.
            clock.sleepUntil(std::min(clock.deadlineAfter(stepMs), end), stop);
            const std::int64_t now = taken();
            if (now == before || clock.nowMs() >= end) {
                break;
            }
            before = now;
        }
    } catch (const runtime::CancelledError&) {
        return;
    }
    close();
}

} // namespace tandrel::transfer
