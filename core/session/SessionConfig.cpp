/*
 * Builds the settings, supplying the system clock when none is given; the constructor throws when
 * either checked time-out is out of range, while keepAliveMs is taken as it comes.
 */
#include "session/SessionConfig.h"

#include "runtime/SystemClock.h"
#include "session/TcpArguments.h"

#include <utility>

namespace tandrel::session {

SessionConfig::SessionConfig(std::int64_t handshakeMs, std::int64_t idleMs, std::int64_t keepAliveMs,
                             std::shared_ptr<runtime::Clock> clock)
    : handshakeMs_(handshakeMs), idleMs_(idleMs), keepAliveMs_(keepAliveMs),
      clock_(clock ? std::move(clock) : std::make_shared<runtime::SystemClock>()) {
    checkTimeout(handshakeMs_);
    checkTimeout(idleMs_);
}

} // namespace tandrel::session
