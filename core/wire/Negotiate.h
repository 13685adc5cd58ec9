#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tandrel::wire {

// The largest version that both lists hold, or none; independent of order and duplicates, and
// the same with the arguments swapped.
std::optional<std::int32_t> negotiate(std::span<const std::int32_t> ours, std::span<const std::int32_t> peers);

} // namespace tandrel::wire
