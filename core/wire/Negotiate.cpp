/*
 * Looks up each of our versions in the peer's list and keeps the greatest match: ours {1, 3, 2}
 * with peers {2, 3, 5} gives 3.
 */
#include "wire/Negotiate.h"

#include <algorithm>

namespace tandrel::wire {

std::optional<std::int32_t> negotiate(std::span<const std::int32_t> ours, std::span<const std::int32_t> peers) {
    std::optional<std::int32_t> best;
    for (const std::int32_t version : ours) {
        if (std::find(peers.begin(), peers.end(), version) != peers.end() && (!best || version > *best)) {
            best = version;
        }
    }
    return best;
}

} // namespace tandrel::wire
