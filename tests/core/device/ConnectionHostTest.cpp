/*
 * Pins which host texts validConnectionHost takes and which it refuses, through one table for each
 * answer, then tests ipv4 directly. Several refused rows lie one step beyond an accepted row, so
 * the two tables together mark the limits. The cases share no state and can run in any order.
 */
#include "device/ConnectionHost.h"

#include <gtest/gtest.h>

#include <string>

namespace tandrel::device {
namespace {

// Joins count labels of length letters with dots, so the result has count * length + count - 1
// characters: labels(4, 62) gives 248 + 3 = 251.
std::string labels(int count, int length) {
    std::string name;
    for (int i = 0; i < count; ++i) {
        name += (i == 0 ? "" : ".") + std::string(static_cast<std::size_t>(length), 'a');
    }
    return name;
}

TEST(ConnectionHost, AcceptsAddressesAndNames) {
    // The last row is 3 * 63 + 61 letters plus 3 dots, 253 characters, and labels(1, 63) is a
    // single label of 63. The refused table goes one further on both, to 254 and 64.
    const std::string hosts[] = {
        "::",
        "::1",
        "1::",
        "::ffff:192.168.0.1",
        "1:2:3:4:5:6:7:8",
        "1:2:3:4:5:6:1.2.3.4",
        "fe80::1%en0",
        "fe80::1%eth0.1_a-b",
        "fe80::1%ağ0",        // zone of Unicode letters
        "FE80::ABCD",         // upper-case hex
        "fe80::\uff21\uff46", // fullwidth A and f count as hex digits
        "fe80::\u0661\u0662", // Arabic-Indic digits too
        "1.2.3.4",
        "0.0.0.0",
        "255.255.255.255",
        "example.local",
        "example.local.",
        "a-b.example",
        "xn--bcher-kva.example",
        "localhost",
        labels(1, 63),
        labels(4, 62) + "a", // 4 * 62 + 3 dots + 1 = 252
        std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(61, 'd'),
    };
    for (const std::string& host : hosts) {
        SCOPED_TRACE(host);
        EXPECT_TRUE(validConnectionHost(host));
    }
}

TEST(ConnectionHost, RefusesMalformedHosts) {
    const std::string hosts[] = {
        "",
        "1:2:3:4:5:6:7",
        "1:2:3:4:5:6:7:8:9",
        "1:2:3:4:5:6:7:8::",
        "::1:2:3:4:5:6:7:8",
        "1::2::3",
        ":::1",
        "1:::2",
        ":1::2",
        "1::2:",
        "1:2",
        "fe80::1%",
        "fe80::1%a%b",
        "fe80::1%a b",
        "fe80::1%a:b",
        "fe80::1%a😀", // a symbol, not a letter
        "12345::1",
        "1.2.3.4::1",
        "::1.2.3",
        "::1.2.3.256",
        "g::1",
        "[::1]",
        "1.2.3",
        "1.2.3.4.5",
        "1.2.3.04",
        "256.1.1.1",
        "1..2.3",
        "123",
        "a..b",
        ".example",
        "example.local..",
        "host_name",
        "-a.example",
        "a-.example",
        "user@host",
        "a/b",
        "a?b",
        "a#b",
        "a\\b",
        "a b",
        std::string("a\0b", 3),
        "a\x7f",
        "a\u0085b",
        "ağ.example",
        "bad\xff.example",
        labels(1, 64),
        std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(62, 'd'),
    };
    for (const std::string& host : hosts) {
        SCOPED_TRACE(host);
        EXPECT_FALSE(validConnectionHost(host));
    }
}

TEST(ConnectionHost, Ipv4IsCanonicalDottedQuad) {
    EXPECT_TRUE(ipv4("10.0.0.255"));
    // The Arabic-Indic digit that counts inside an IPv6 group does not count here, and neither do
    // signs, blanks or extra leading zeros.
    for (std::string_view text : {"10.0.0", "10.0.0.0.0", "10.0.0.+1", "10.0.0.-1", "10.0.0. 1", "10.0.0.00",
                                  "10.0.0.\u0661", "10.0.0.", "10.0.0.1000"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ipv4(text));
    }
}

} // namespace
} // namespace tandrel::device
