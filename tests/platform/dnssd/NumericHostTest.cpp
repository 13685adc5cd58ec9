/*
 * Checks that raw socket address bytes become numeric host text, and that input which is too
 * short, empty or of another family gives no value.
 */
#include "platform/dnssd/NumericHost.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>

namespace tandrel::platform {
namespace {

// A smaller `size` cuts the copy short: 8 keeps the family, port and IPv4 address but not the
// whole structure.
template <class Address> std::vector<std::uint8_t> bytesOf(const Address& address, std::size_t size = sizeof(Address)) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&address);
    return {raw, raw + size};
}

sockaddr_in ipv4(const char* text) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(4242);
    inet_pton(AF_INET, text, &address.sin_addr);
    return address;
}

// A scope of 0 names no interface, so the text gets no "%" part.
sockaddr_in6 ipv6(const char* text, std::uint32_t scope = 0) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(4242);
    address.sin6_scope_id = scope;
    inet_pton(AF_INET6, text, &address.sin6_addr);
    return address;
}

TEST(NumericHostTest, convertsWithoutLookupAndSkipsWhatItCannot) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> address;
        std::optional<std::string> host;
    };
    sockaddr other{};
    other.sa_family = AF_UNIX;
    // The scope comes from the index of "lo" on the running machine, so "fe80::1" must read
    // "fe80::1%lo". The port 4242 is in the bytes but never in the text.
    const Row rows[] = {
        {"ipv4", bytesOf(ipv4("192.168.1.20")), "192.168.1.20"},
        {"ipv6", bytesOf(ipv6("2001:db8::5")), "2001:db8::5"},
        {"link-local ipv6 with its interface", bytesOf(ipv6("fe80::1", if_nametoindex("lo"))), "fe80::1%lo"},
        {"shorter than a socket address", bytesOf(ipv4("10.0.0.1"), 8), std::nullopt},
        {"another family", bytesOf(other), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(numericHost(row.address), row.host);
    }
}

} // namespace
} // namespace tandrel::platform
