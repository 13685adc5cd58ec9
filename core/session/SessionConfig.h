#pragma once

#include "runtime/Clock.h"

#include <cstdint>
#include <memory>

// The time-out settings and the clock of connections and sessions. Immutable once built and
// shared freely; the clock may be called from any thread.
namespace tandrel::session {

class SessionConfig {
public:
    static constexpr std::int64_t kDefaultHandshakeMs = 10'000;
    static constexpr std::int64_t kDefaultIdleMs = 30'000;
    static constexpr std::int64_t kDefaultKeepAliveMs = 10'000;

    // handshakeMs and then idleMs must lie in 1 to 2,147,483,647 ("invalid TCP timeout");
    // keepAliveMs of 0 or less switches keep-alives off. Without a clock, the system's wall clock.
    explicit SessionConfig(std::int64_t handshakeMs = kDefaultHandshakeMs, std::int64_t idleMs = kDefaultIdleMs,
                           std::int64_t keepAliveMs = kDefaultKeepAliveMs,
                           std::shared_ptr<runtime::Clock> clock = nullptr);

    // Each handshake step, each TCP connect attempt and the read time-out while handshaking.
    std::int64_t handshakeMs() const noexcept { return handshakeMs_; }
    // The idle read time-out of a running session and its write deadline.
    std::int64_t idleMs() const noexcept { return idleMs_; }
    // A session writes KeepAlive after this long without writing a frame.
    std::int64_t keepAliveMs() const noexcept { return keepAliveMs_; }
    runtime::Clock& clock() const noexcept { return *clock_; }

private:
    std::int64_t handshakeMs_;
    std::int64_t idleMs_;
    std::int64_t keepAliveMs_;
    std::shared_ptr<runtime::Clock> clock_;
};

} // namespace tandrel::session
