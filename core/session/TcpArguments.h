#pragma once

#include <cstddef>
#include <cstdint>

// Argument checks shared by the TCP layer and the session settings.
namespace tandrel::session {

// The largest time-out a socket or poll call takes: a signed 32-bit millisecond count.
inline constexpr std::int64_t kMaxTimeoutMs = 2'147'483'647;

// Accepts 1 to kMaxTimeoutMs; anything else fails with "invalid TCP timeout".
void checkTimeout(std::int64_t ms);

// Fails with "invalid TCP buffer range" when offset or length is negative or the range runs past
// the end of a buffer of `size` bytes. An empty range at the very end is valid.
void checkBuffer(std::size_t size, std::int64_t offset, std::int64_t length);

} // namespace tandrel::session
