#pragma once

#include <cstdint>
#include <functional>

namespace tandrel::store {

// The time source of every stored time: milliseconds since the epoch, read once per time column.
using EpochClock = std::function<std::int64_t()>;

// Wall time in milliseconds since the epoch.
EpochClock systemEpochClock();

} // namespace tandrel::store
