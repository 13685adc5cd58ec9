#pragma once

#include "runtime/Clock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <stop_token>

// The write deadline of one session: a write that makes no progress for idleMs on the clock
// ends the session. One watcher serves every write of the session, so no thread is started per
// message; the writer only stamps its progress.
namespace tandrel::session {

class WriteWatch {
public:
    WriteWatch(runtime::Clock& clock, std::int64_t idleMs) : clock_(clock), idleMs_(idleMs) {}
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    // A write starts; its progress stamp is now.
    void begin();
    // A part of the write has gone out.
    void progressed() noexcept { progressedAt_.store(clock_.nowMs()); }
    // On every path out of the write.
    void end();

    // Watches until stopped, or until a write has made no progress for idleMs, which calls
    // onExpired once and returns.
    void run(const std::stop_token& stop, const std::function<void()>& onExpired);

private:
    runtime::Clock& clock_;
    const std::int64_t idleMs_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool writing_ = false;
    std::uint64_t writes_ = 0;
    // The deadline the watch waits for; the lowest value until it first waits.
    std::int64_t waitingUntil_ = std::numeric_limits<std::int64_t>::min();
    std::atomic<std::int64_t> progressedAt_{0};
};

} // namespace tandrel::session
