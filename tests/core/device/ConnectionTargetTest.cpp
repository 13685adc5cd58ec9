#include "device/ConnectionTarget.h"

#include "Refusal.h"
#include "core/session/PairKeys.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tandrel::device {
namespace {

using testing::expectRefusal;
using Direct = ConnectionTarget::Direct;
using Nearby = ConnectionTarget::Nearby;
using LegacyQr = ConnectionTarget::LegacyQr;

// Thirty-two lower-case hex digits. The refusal rows raise the case, drop a digit or escape one,
// and each of those changes is enough to be refused.
constexpr const char* kHint = "00112233445566778899aabbccddeeff";

// The default name and the absent hint are what parse fills in for a typed address, so the typed
// rows leave both out.
Direct direct(std::string host, std::int32_t port, std::string name = "Tandrel",
              std::optional<std::string> hint = std::nullopt) {
    return Direct(DeviceEndpoint(std::move(host), port), std::move(name), std::move(hint));
}

// Adds the query as it stands, with no escaping, so each row writes its own percent escapes and
// can also write broken ones.
std::string link(std::string_view query) {
    return "tandrel://connect?" + std::string(query);
}

TEST(ConnectionTarget, ParsesLinksAndAddresses) {
    struct Row {
        const char* name;
        std::string text;
        ConnectionTarget expected;
    };
    // A plus sign in a link is a plain plus, not a blank: a%2Bb+c becomes a+b+c. Only the first =
    // of an item splits it, so n=a=b names the target a=b. Link values are percent-decoded but
    // typed addresses are not, which is why %25en0 in a link and %en0 in brackets give the same
    // zone. Blanks trimmed from the ends include U+00A0 and U+3000.
    const Row rows[] = {
        {"connect link", link(std::string("v=2&h=192.168.1.20&p=47000&n=Ay%C5%9Fe&id=") + kHint),
         direct("192.168.1.20", 47000, "Ayşe", kHint)},
        {"fields in any order", link("n=a%2Bb+c&p=1&h=host.local&v=2"), direct("host.local", 1, "a+b+c")},
        {"IPv6 with zone", link("v=2&h=fe80%3A%3A1%25en0&p=8080&n=x"), direct("fe80::1%en0", 8080, "x")},
        {"value holding =", link("v=2&h=h&p=9&n=a=b"), direct("h", 9, "a=b")},
        {"trimmed link", " \u00a0" + link("v=2&h=h&p=9&n=x") + "\n\u3000", direct("h", 9, "x")},
        {"n of 250 bytes", link("v=2&h=h&p=9&n=" + std::string(250, 'a')), direct("h", 9, std::string(250, 'a'))},
        {"typed IPv4", "  192.168.1.20:47000\t", direct("192.168.1.20", 47000)},
        {"typed name", "example.local.:1", direct("example.local.", 1)},
        {"bracketed IPv6", "[fe80::1%en0]:8080", direct("fe80::1%en0", 8080)},
        {"bracketed, not decoded", "[::ffff:1.2.3.4]:65535", direct("::ffff:1.2.3.4", 65535)},
        {"pairing link", std::string("tandrel://pair?v=1&h=10.0.0.2&p=9000&s=") + testing::kCountingKeyText + "&n=Mac",
         LegacyQr(session::PairUri("10.0.0.2", 9000, testing::countingKey(), "Mac"))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::expectResult([&] { return ConnectionTarget::parse(row.text); }, row.expected);
    }
}

// Both the error type and the message are compared, so a change in the order of the checks shows
// up here even when the text is still refused.
TEST(ConnectionTarget, RefusesBadText) {
    struct Row {
        const char* name;
        std::string text;
        const char* type;
        const char* message;
    };
    // A complete query that parses; rows append one defect to it, so the refusal comes from the
    // appended part.
    const std::string base = "v=2&h=h&p=9&n=x";
    const Row rows[] = {
        {"empty", "", "ArgumentError", "invalid connection address length"},
        {"blanks only", " \t\u2028 ", "ArgumentError", "invalid connection address length"},
        {"4097 characters", std::string(4097, 'a'), "ArgumentError", "invalid connection address length"},
        {"4097 UTF-16 units",
         std::string("a") +
             [] {
                 std::string s;
                 // Each emoji takes two UTF-16 units, so with the leading a the text has 1 + 2 *
                 // 2048 = 4097 units but just 2049 code points. A count of code points would let
                 // it through.
                 for (int i = 0; i < 2048; ++i) {
                     s += "😀";
                 }
                 return s;
             }(),
         "ArgumentError", "invalid connection address length"},
        {"fragment", link(base + "#x"), "ArgumentError", "invalid connection URI"},
        {"trailing &", link(base + "&"), "ArgumentError", "invalid connection URI"},
        {"empty item", link("v=2&&h=h&p=9&n=x"), "ArgumentError", "invalid connection URI"},
        {"item =x", link(base + "&=x"), "ArgumentError", "invalid connection URI"},
        {"item without =", link(base + "&x"), "ArgumentError", "invalid connection URI"},
        {"empty query", link(""), "ArgumentError", "invalid connection URI"},
        {"extra key", link(base + "&x=1"), "ArgumentError", "invalid connection URI field"},
        {"unknown key before bad item", link("x=1&y"), "ArgumentError", "invalid connection URI field"},
        {"n twice", link(base + "&n=y"), "ArgumentError", "invalid connection URI field"},
        {"upper-case key", link("V=2&h=h&p=9&n=x"), "ArgumentError", "invalid connection URI field"},
        {"v=1", link("v=1&h=h&p=9&n=x"), "ArgumentError", "unsupported connection version"},
        {"no v", link("h=h&p=9&n=x"), "ArgumentError", "unsupported connection version"},
        {"no h", link("v=2&p=9&n=x"), "ArgumentError", "Required value was null."},
        {"no p", link("v=2&h=h&n=x"), "ArgumentError", "Required value was null."},
        {"no n", link("v=2&h=h&p=9"), "ArgumentError", "Required value was null."},
        {"n bad escape", link("v=2&h=h&p=9&n=%zz"), "BadUri", "invalid pairing URI"},
        {"n lone %", link("v=2&h=h&p=9&n=%"), "BadUri", "invalid pairing URI"},
        {"n not utf-8", link("v=2&h=h&p=9&n=%C3"), "BadUri", "invalid pairing URI"},
        {"h bad escape", link("v=2&h=%4&p=9&n=x"), "BadUri", "invalid pairing URI"},
        {"port before host", link("v=2&h=bad_host&p=0&n=x"), "ArgumentError", "invalid connection port"},
        {"blank host", link("v=2&h=a%20b&p=9&n=x"), "ArgumentError", "invalid device host"},
        {"bad host", link("v=2&h=bad_host&p=9&n=x"), "ArgumentError", "invalid connection host"},
        {"upper-case id", link(base + "&id=00112233445566778899AABBCCDDEEFF"), "ArgumentError",
         "invalid discovery identity hint"},
        {"31-character id", link(base + "&id=00112233445566778899aabbccddeef"), "ArgumentError",
         "invalid discovery identity hint"},
        {"escaped id", link(base + "&id=%30" + std::string(kHint).substr(1)), "ArgumentError",
         "invalid discovery identity hint"},
        {"n of 251 bytes", link("v=2&h=h&p=9&n=" + std::string(251, 'a')), "ArgumentError", "invalid device name"},
        {"n with line feed", link("v=2&h=h&p=9&n=a%0Ab"), "ArgumentError", "invalid device name"},
        {"n with C1 control", link("v=2&h=h&p=9&n=a%C2%85b"), "ArgumentError", "invalid device name"},
        {"n blank", link("v=2&h=h&p=9&n=%20"), "ArgumentError", "invalid device name"},
        {"upper-case scheme", "Tandrel://connect?" + base, "ArgumentError", "invalid connection port"},
        {"upper-case pair prefix", "tandrel://PAIR?v=1", "ArgumentError", "invalid connection port"},
        {"IPv6 without brackets", "fe80::1:8080", "ArgumentError", "use host:port or [IPv6]:port"},
        {"no port", "example.local", "ArgumentError", "use host:port or [IPv6]:port"},
        {"bracketed IPv4", "[1.2.3.4]:80", "ArgumentError", "use [IPv6]:port"},
        {"empty brackets", "[]:80", "ArgumentError", "use [IPv6]:port"},
        {"no colon after bracket", "[::1]80", "ArgumentError", "use [IPv6]:port"},
        {"no closing bracket", "[::1", "ArgumentError", "use [IPv6]:port"},
        {"bracket at end", "[::1]", "ArgumentError", "use [IPv6]:port"},
        {"bracketed bad port", "[::1]:", "ArgumentError", "invalid connection port"},
        {"bracketed bad host", "[::1%]:80", "ArgumentError", "invalid connection host"},
        {"port 0", "h:0", "ArgumentError", "invalid connection port"},
        {"port 65536", "h:65536", "ArgumentError", "invalid connection port"},
        {"port 080", "h:080", "ArgumentError", "invalid connection port"},
        {"port +80", "h:+80", "ArgumentError", "invalid connection port"},
        {"port empty", "h:", "ArgumentError", "invalid connection port"},
        {"port long", "h:0000000000000000000080", "ArgumentError", "invalid connection port"},
        {"port fullwidth", "h:\uff18\uff10", "ArgumentError", "invalid connection port"},
        {"empty host", ":80", "ArgumentError", "invalid device host"},
        {"host_name", "bad_host:80", "ArgumentError", "invalid connection host"},
        {"leading hyphen", "-a.example:80", "ArgumentError", "invalid connection host"},
        {"ill-formed text is refused, not repaired", "a\xff:80", "ArgumentError", "invalid connection text"},
        {"ill-formed pairing name", "tandrel://pair?v=1&h=h&p=1&s=" + std::string(43, 'A') + "&n=\xc3", "ArgumentError",
         "invalid connection text"},
        {"pairing error passes", "tandrel://pair?v=2", "BadVersion", "unsupported pairing version"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The type is compared as text. Bad escapes surface as BadUri and a wrong pairing version
        // as BadVersion, so callers of parse must expect more than ArgumentError.
        expectRefusal([&] { ConnectionTarget::parse(row.text); }, row.type, row.message);
    }
}

TEST(ConnectionTarget, LengthIsCountedAfterTrimmingInUtf16Units) {
    // This gives 2 * 2048 = 4096 units, the longest length allowed. The four blanks added below
    // would make 4100, so the text gets past the length check only if trimming comes first.
    std::string emoji;
    for (int i = 0; i < 2048; ++i) {
        emoji += "😀";
    }
    // 4096 units pass the length check and fail later on their shape.
    expectRefusal([&] { ConnectionTarget::parse("  " + emoji + "  "); }, "ArgumentError",
                  "use host:port or [IPv6]:port");
    // Here 4093 letters and :80 make 4096 units, or 4098 with the blanks. The text has a proper
    // shape and port, so it gets as far as the host check and fails there on its overlong label.
    expectRefusal([&] { ConnectionTarget::parse(" " + std::string(4093, 'a') + ":80 "); }, "ArgumentError",
                  "invalid connection host");
}

TEST(ConnectionTarget, DirectTargetsRoundTripThroughTheirLink) {
    // The names hold characters that have a meaning in a link, such as &, =, %, +, # and ?, so
    // qr() must escape them for parse to read the same name. The padded name also shows that parse
    // trims the link as a whole and not the decoded value.
    const Direct rows[] = {
        direct("192.168.1.20", 47000),
        direct("fe80::1%en0", 8080, "Ayşe'nin iPhone'u", kHint),
        direct("::ffff:10.0.0.1", 1, "a & b = c % d + e # f ? g / h"),
        direct("example.local.", 65535, "  spaced  name  "),
        direct("host", 9, "çğıöşü ÇĞİÖŞÜ 😀 日本"),
        direct("fe80::1%ağ0", 9, "~-._", kHint),
        direct("h", 9, std::string(250, 'x')),
    };
    for (const Direct& target : rows) {
        SCOPED_TRACE(target.toString());
        const std::string qr = target.qr();
        // The Direct value is wrapped because parse returns a ConnectionTarget, and the two sides
        // must have the same type to compare.
        EXPECT_EQ(ConnectionTarget::parse(qr), ConnectionTarget(target));
    }
    // A round trip alone would still pass if qr() and parse() changed together, so two links are
    // spelled out. A blank is written as %20 and not as a plus, which parse would keep as a plus.
    // The id item comes last and is left out when there is no hint.
    EXPECT_EQ(direct("fe80::1%en0", 8080, "A & B", kHint).qr(),
              std::string("tandrel://connect?v=2&h=fe80%3A%3A1%25en0&p=8080&n=A%20%26%20B&id=") + kHint);
    EXPECT_EQ(direct("10.0.0.1", 80).qr(), "tandrel://connect?v=2&h=10.0.0.1&p=80&n=Tandrel");
}

TEST(ConnectionTarget, BuildingChecksInOrder) {
    // The first call has a bad host, name and hint, and each of the next two repairs one of them,
    // which fixes the order host, name, hint. DeviceEndpoint itself lets bad_host pass; the
    // stricter host rule belongs to Direct.
    expectRefusal([] { direct("bad_host", 80, "", "bad"); }, "ArgumentError", "invalid connection host");
    expectRefusal([] { direct("h", 80, "", "bad"); }, "ArgumentError", "invalid device name");
    expectRefusal([] { direct("h", 80, "x", "bad"); }, "ArgumentError", "invalid discovery identity hint");
    expectRefusal([] { direct("h", 80, "a\x7f"); }, "ArgumentError", "invalid device name");
    // A lone lead byte in a name given directly raises CharacterCodingError, while parse refuses
    // ill-formed text earlier with an ArgumentError.
    expectRefusal([] { direct("h", 80, "a\xc3"); }, "CharacterCodingError", "malformed utf-8 text");

    EXPECT_EQ(Nearby(std::string("mdns:") + kHint).serviceId(), std::string("mdns:") + kHint);
    // The prefix is matched by case, and what follows it must satisfy the same hint rule as the id
    // of a link. The two failures have different messages, so the prefix is checked first.
    expectRefusal([] { Nearby(std::string("MDNS:") + kHint); }, "ArgumentError", "invalid discovery service id");
    expectRefusal([] { Nearby("mdns:"); }, "ArgumentError", "invalid discovery identity hint");
    expectRefusal([] { Nearby("mdns:00112233445566778899AABBCCDDEEFF"); }, "ArgumentError",
                  "invalid discovery identity hint");
}

TEST(ConnectionTarget, TextFormsNeverShowTheKey) {
    EXPECT_EQ(ConnectionTarget(direct("h", 9, "x")).toString(),
              "Direct(endpoint=DeviceEndpoint(host=h, port=9), name=x, identityHint=null)");
    EXPECT_EQ(ConnectionTarget(Nearby(std::string("mdns:") + kHint)).toString(),
              std::string("Nearby(serviceId=mdns:") + kHint + ")");
    const ConnectionTarget legacy = ConnectionTarget::parse(std::string("tandrel://pair?v=1&h=10.0.0.2&p=9000&s=") +
                                                            testing::kCountingKeyText + "&n=Secret");
    // The pairing form leaves out the name as well as the key, so the n=Secret of the link must
    // not appear either.
    EXPECT_EQ(legacy.toString(), "LegacyQr(pairing=PairUri(host=10.0.0.2, port=9000, key=redacted))");

    // The two equal Direct targets must hash alike and merge, while the three kinds stay apart:
    // four values go in and three remain.
    std::unordered_set<ConnectionTarget> set{legacy, ConnectionTarget(direct("h", 9)), ConnectionTarget(direct("h", 9)),
                                             ConnectionTarget(Nearby(std::string("mdns:") + kHint))};
    EXPECT_EQ(set.size(), 3u);
}

} // namespace
} // namespace tandrel::device
