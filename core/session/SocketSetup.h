#pragma once

#include "session/TransportException.h"

#include <cstdint>
#include <stop_token>
#include <string>

// Address lookup and socket creation shared by connecting and listening.
namespace tandrel::session::detail {

// A walk over the addresses in which some address took the connection and reset it before the
// connect's outcome was read, as a listener without room does: something answered there, so the
// walk's end is a lost connection, not a failure to connect. It carries the last address's text.
class ResetWhileConnecting : public TransportException {
public:
    using TransportException::TransportException;
};

// Looks the host up (IPv4 and IPv6 alike) and walks the addresses in the resolver's order:
// connects with the time-out, or (passive) binds and listens. Returns the first descriptor
// that works; otherwise fails with the failure of the last address tried, as a
// ResetWhileConnecting when an address reset the connection.
// A triggered stop token ends a pending connect with CancelledError.
int createSocket(const std::string& host, std::int32_t port, bool passive, std::int64_t timeoutMs,
                 std::stop_token stop);

// Sets an integer option to 1; failure is the "option setup" failure.
void setFlag(int fd, int level, int option);

// The local port of a bound socket.
std::int32_t socketPort(int fd);

} // namespace tandrel::session::detail
