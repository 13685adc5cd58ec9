#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::ui {

// Another device asks to send here and waits for the user's consent.
struct ReceivePrompt {
    // The incoming job's id, passed back to accept or reject.
    std::string jobId;
    // The sender's name.
    std::string name;
    // Entries offered.
    std::int32_t items = 0;
    // Total size of the offer; none when not known.
    std::optional<std::int64_t> bytes;
    // Where the items will be saved, as the user knows the place.
    std::string destination;
    // The offered entries' relative paths in manifest order.
    std::vector<std::string> names;

    bool operator==(const ReceivePrompt&) const = default;
};

} // namespace tandrel::ui
