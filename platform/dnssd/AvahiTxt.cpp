#include "platform/dnssd/AvahiTxt.h"

#include <algorithm>
#include <avahi-common/strlst.h>
#include <string_view>

namespace tandrel::platform {

std::optional<AvahiStringList*> toAvahiStringList(const TxtRecord& txt) {
    for (const auto& [key, value] : txt) {
        if (key.empty() || key.find('=') != std::string::npos || key.size() + 1 + value.size() > kMaxTxtStringBytes) {
            return std::nullopt;
        }
    }
    // Avahi prepends each string and writes a list to the wire from its last string to its
    // first, so adding the entries in order gives the wire order of the record.
    AvahiStringList* list = nullptr;
    for (auto entry = txt.begin(); entry != txt.end(); ++entry) {
        std::vector<std::uint8_t> item(entry->first.begin(), entry->first.end());
        item.push_back('=');
        item.insert(item.end(), entry->second.begin(), entry->second.end());
        list = avahi_string_list_add_arbitrary(list, item.data(), item.size());
    }
    return list;
}

TxtRecord fromAvahiStringList(const AvahiStringList* list) {
    // A received list holds the strings in wire order.
    TxtRecord txt;
    for (auto* item = const_cast<AvahiStringList*>(list); item != nullptr; item = avahi_string_list_get_next(item)) {
        const std::string_view text(reinterpret_cast<const char*>(avahi_string_list_get_text(item)),
                                    avahi_string_list_get_size(item));
        const auto separator = text.find('=');
        std::string key(text.substr(0, separator));
        const bool seen = std::any_of(txt.begin(), txt.end(), [&](const auto& entry) { return entry.first == key; });
        if (key.empty() || seen) {
            continue;
        }
        std::vector<std::uint8_t> value;
        if (separator != std::string_view::npos) {
            value.assign(text.begin() + static_cast<std::ptrdiff_t>(separator) + 1, text.end());
        }
        txt.emplace_back(std::move(key), std::move(value));
    }
    return txt;
}

} // namespace tandrel::platform
