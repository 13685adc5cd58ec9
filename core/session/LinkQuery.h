#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace tandrel::session {

struct LinkField {
    std::string_view key;
    std::string_view value;
};

// The "&"-separated fields of a link's query (everything after its first "?"), in link order. An
// item with no "=" or with "=" first is nullopt, so each link format reports it in its own way and
// at its own place; empty items are kept. The views point into the link text.
std::vector<std::optional<LinkField>> splitLinkQuery(std::string_view link);

} // namespace tandrel::session
