/*
 * Range checks that throw TransportException on bad arguments.
 */
#include "session/TcpArguments.h"

#include "session/TransportException.h"

namespace tandrel::session {

void checkTimeout(std::int64_t ms) {
    if (ms < 1 || ms > kMaxTimeoutMs) {
        throw TransportException("invalid TCP timeout");
    }
}

void checkBuffer(std::size_t size, std::int64_t offset, std::int64_t length) {
    // Testing the offset first keeps size - offset from wrapping. For size 10, offset 8 with
    // length 2 passes and length 3 fails.
    if (offset < 0 || length < 0 || static_cast<std::uint64_t>(offset) > size ||
        static_cast<std::uint64_t>(length) > size - static_cast<std::uint64_t>(offset)) {
        throw TransportException("invalid TCP buffer range");
    }
}

} // namespace tandrel::session
