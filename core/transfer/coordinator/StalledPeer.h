#pragma once

#include "runtime/Clock.h"

#include <cstdint>
#include <functional>
#include <stop_token>

namespace tandrel::transfer {

// Gives up on a peer once it stops taking bytes: waits on `clock` in steps of `stepMs` for as long
// as `taken()` (the bytes the peer has acknowledged) grows from one step to the next, and calls
// `close()` after the first step in which it did not, or once `mostMs` have passed in all. A slow
// peer, with a slow disk behind it, is thus waited for; one that takes nothing is not. Returns
// without closing when `stop` is triggered first.
void closeOnceStalled(runtime::Clock& clock, std::int64_t stepMs, std::int64_t mostMs,
                      const std::function<std::int64_t()>& taken, const std::function<void()>& close,
                      std::stop_token stop);

} // namespace tandrel::transfer
