#pragma once

#include <string>
#include <string_view>

// Avahi spells types and domains without the final dot ("_tandrel._tcp", "local"); the rest
// of the system spells a domain with it ("local.").
namespace tandrel::platform {

inline std::string withoutTrailingDots(std::string_view text) {
    while (!text.empty() && text.back() == '.') {
        text.remove_suffix(1);
    }
    return std::string(text);
}

inline std::string withTrailingDot(std::string_view text) {
    std::string dotted = withoutTrailingDots(text);
    dotted.push_back('.');
    return dotted;
}

} // namespace tandrel::platform
