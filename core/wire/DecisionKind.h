#pragma once

#include <array>
#include <string_view>

namespace tandrel::wire {

// What the receiver of the older asset stream wants of one offered asset.
enum class DecisionKind {
    NEW,             // nothing held: send every chunk
    SKIP,            // declined without failure: send nothing
    RESUME,          // some chunks held (the decision's bitmap): send the others
    REJECT_NO_SPACE, // no room: send nothing, the asset failed
};

inline constexpr std::array<std::string_view, 4> kDecisionKindNames = {"NEW", "SKIP", "RESUME", "REJECT_NO_SPACE"};

} // namespace tandrel::wire
