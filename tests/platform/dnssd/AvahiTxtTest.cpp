#include "platform/dnssd/AvahiTxt.h"

#include <avahi-common/strlst.h>
#include <gtest/gtest.h>

#include <memory>

namespace tandrel::platform {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

struct ListDeleter {
    void operator()(AvahiStringList* list) const { avahi_string_list_free(list); }
};
using List = std::unique_ptr<AvahiStringList, ListDeleter>;

TEST(AvahiTxtTest, publishedListHoldsTheLastEntryFirst) {
    // Avahi writes a list to the wire from its last string to its first.
    const TxtRecord txt{{"txtvers", bytes("1")}, {"name", bytes("Ayşe")}, {"caps", {}}, {"rx", bytes("0")}};
    const List list(*toAvahiStringList(txt));
    std::vector<std::string> strings;
    for (auto* item = list.get(); item != nullptr; item = avahi_string_list_get_next(item)) {
        strings.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(item)),
                             avahi_string_list_get_size(item));
    }
    const std::vector<std::string> expected{"rx=0", "caps=", "name=Ayşe", "txtvers=1"};
    EXPECT_EQ(strings, expected);
}

TEST(AvahiTxtTest, refusesWhatATxtRecordCannotCarry) {
    struct Row {
        const char* name;
        TxtRecord txt;
    };
    const Row rows[] = {
        {"empty key", {{"", bytes("x")}}},
        {"key with equals sign", {{"a=b", bytes("x")}}},
        {"string of 256 bytes", {{"name", std::vector<std::uint8_t>(251, 'x')}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(toAvahiStringList(row.txt).has_value());
    }
    const List longest(*toAvahiStringList({{"name", std::vector<std::uint8_t>(250, 'x')}}));
    EXPECT_EQ(avahi_string_list_length(longest.get()), 1U);
}

TEST(AvahiTxtTest, readsReceivedStringsByDnsSdRules) {
    // Received strings in wire order: a repeated key keeps its first value, a bare key has an
    // empty value, strings without a key are skipped.
    AvahiStringList* raw = nullptr;
    for (const char* text : {"=orphan", "flag", "id=2", "id=1"}) {
        raw = avahi_string_list_add(raw, text);
    }
    const List list(raw);
    const TxtRecord expected{{"id", bytes("1")}, {"flag", {}}};
    EXPECT_EQ(fromAvahiStringList(list.get()), expected);
}

} // namespace
} // namespace tandrel::platform
