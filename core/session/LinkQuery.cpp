/*
 * Cuts a link's query into fields in one pass, copying no text, so the link must outlive the
 * result.
 */
#include "session/LinkQuery.h"

namespace tandrel::session {

std::vector<std::optional<LinkField>> splitLinkQuery(std::string_view link) {
    std::vector<std::optional<LinkField>> fields;
    const std::size_t question = link.find('?');
    if (question == std::string_view::npos) {
        return fields;
    }
    std::string_view query = link.substr(question + 1);
    while (true) {
        const std::size_t amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        const std::size_t eq = item.find('=');
        // Only the first "=" splits: "x?a=1&&b=c=d" gives a with "1", nullopt, and b with "c=d".
        if (eq == std::string_view::npos || eq == 0) {
            fields.emplace_back(std::nullopt);
        } else {
            fields.emplace_back(LinkField{item.substr(0, eq), item.substr(eq + 1)});
        }
        // Tested after the item is stored, so a link ending in "?" gives one nullopt.
        if (amp == std::string_view::npos) {
            break;
        }
        query.remove_prefix(amp + 1);
    }
    return fields;
}

} // namespace tandrel::session
