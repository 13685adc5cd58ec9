/*
 * Tests the two value types that describe where a device is and what it announces. Both check
 * their arguments on construction, and the tables fix which check speaks first when several values
 * are bad. The copy methods, which change a single field, are shown to repeat those checks.
 * Equality, hashing and the text form are tested on the same values, because the sets here rely on
 * the first two agreeing.
 */
#include "device/DeviceEndpoint.h"
#include "device/DeviceAdvertisement.h"

#include "Refusal.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tandrel::device {
namespace {

using testing::expectRefusal;
using transfer::TransferContentKind;

// Well formed, although DeviceAdvertisement asks no more of a hint than that it is not blank.
constexpr const char* kHint = "00112233445566778899aabbccddeeff";

TEST(DeviceEndpoint, RefusesBadHostsAndPorts) {
    struct Row {
        const char* name;
        std::string host;
        std::int32_t port;
        const char* message;
    };
    // The port rows keep a good host, and the last row breaks both, which shows that the host is
    // judged first. The NUL row passes the length 3 so that the text does not end at its first
    // letter.
    const Row rows[] = {
        {"empty host", "", 80, "invalid device host"},
        {"blank host", " \t", 80, "invalid device host"},
        {"inner blank", "a b", 80, "invalid device host"},
        {"tab", "a\tb", 80, "invalid device host"},
        {"no-break space", "a\u00a0b", 80, "invalid device host"},
        {"nul", std::string("a\0b", 3), 80, "invalid device host"},
        {"port 0", "a", 0, "invalid device port"},
        {"port 65536", "a", 65536, "invalid device port"},
        {"port -1", "a", -1, "invalid device port"},
        {"host before port", "", 0, "invalid device host"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectRefusal([&] { DeviceEndpoint(row.host, row.port); }, "ArgumentError", row.message);
    }
}

// This type refuses blanks and NUL but does not judge the form of the host: -odd- is accepted
// here, although a connection host may not start with a hyphen.
TEST(DeviceEndpoint, AcceptsAnyHostTextAndComparesExactly) {
    EXPECT_EQ(DeviceEndpoint("fe80::1%en0", 1).host(), "fe80::1%en0");
    EXPECT_EQ(DeviceEndpoint("-odd-", 65535).port(), 65535);
    EXPECT_EQ(DeviceEndpoint("a\u0085b", 80).host(), "a\u0085b"); // U+0085 is not white space

    // Hosts are compared letter for letter, with no folding of case, so one machine written in two
    // ways counts as two endpoints.
    EXPECT_NE(DeviceEndpoint("Host.local", 80), DeviceEndpoint("host.local", 80));
    const DeviceEndpoint endpoint("host.local", 80);
    EXPECT_EQ(endpoint.withPort(81), DeviceEndpoint("host.local", 81));
    // A copy goes through the same host check as a new endpoint, so withHost cannot produce a
    // blank host.
    EXPECT_THROW(endpoint.withHost(" "), runtime::ArgumentError);
    // Three values go in, but the second equals the first, so two remain.
    std::unordered_set<DeviceEndpoint> set{endpoint, DeviceEndpoint("host.local", 80), endpoint.withPort(81)};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(endpoint.toString(), "DeviceEndpoint(host=host.local, port=80)");
}

TEST(DeviceAdvertisement, RefusesInCheckOrder) {
    struct Row {
        const char* name;
        std::string deviceName;
        std::string hint;
        std::int32_t port;
        DeviceAdvertisement::Versions versions;
        const char* message;
    };
    // The second row is wrong in all of its checked fields and reports the name, so that check
    // comes first. An ideographic space, U+3000, counts as blank in the hint. One bad version
    // spoils the whole list: {0, 2} is refused although 2 is fine.
    const Row rows[] = {
        {"blank name", " ", kHint, 80, {2}, "device name is empty"},
        {"name and hint blank", "", "", 0, {}, "device name is empty"},
        {"blank hint", "Ayşe", "\u3000", 80, {2}, "device identity hint is empty"},
        {"port 0", "Ayşe", kHint, 0, {2}, "invalid device port"},
        {"port 65536", "Ayşe", kHint, 65536, {2}, "invalid device port"},
        {"no versions", "Ayşe", kHint, 80, {}, "invalid protocol versions"},
        {"version 0", "Ayşe", kHint, 80, {0, 2}, "invalid protocol versions"},
        {"negative version", "Ayşe", kHint, 80, {-1}, "invalid protocol versions"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectRefusal([&] { DeviceAdvertisement(row.deviceName, row.hint, row.port, row.versions, {}, true); },
                      "ArgumentError", row.message);
    }
}

TEST(DeviceAdvertisement, CopiesChangeOneFieldAndCheckAgain) {
    // The hint is deliberately not 32 hex digits: that form is demanded when a TXT record is
    // encoded, not when the advertisement is built.
    const DeviceAdvertisement source("Ayşe", "not-a-hint-yet", 47000, {2, 1}, {}, true);
    const DeviceAdvertisement copy = source.withAcceptingTransfers(false);
    EXPECT_NE(copy, source);
    EXPECT_FALSE(copy.acceptingTransfers());
    // Turning the flag back gives a value equal to the source, so the copy changed nothing else;
    // the field checks that follow say which one differs if this fails.
    EXPECT_EQ(copy.withAcceptingTransfers(true), source);
    EXPECT_EQ(copy.name(), source.name());
    EXPECT_EQ(copy.identityHint(), source.identityHint());
    EXPECT_EQ(copy.port(), source.port());
    EXPECT_EQ(copy.versions(), source.versions());
    EXPECT_EQ(copy.capabilities(), source.capabilities());

    // Each copy changes one field to a bad value while the rest stay good, so the message must
    // come from the repeated check of that field.
    expectRefusal([&] { source.withVersions({}); }, "ArgumentError", "invalid protocol versions");
    expectRefusal([&] { source.withName("\t"); }, "ArgumentError", "device name is empty");
    expectRefusal([&] { source.withPort(0); }, "ArgumentError", "invalid device port");

    // The third value equals the source again, so the set keeps two.
    std::unordered_set<DeviceAdvertisement> set{source, copy, copy.withAcceptingTransfers(true)};
    EXPECT_EQ(set.size(), 2u);
}

TEST(DeviceAdvertisement, TextForm) {
    // Versions and capabilities are given out of order and printed in order, {2, 1} as [1, 2], so
    // the text does not depend on how the caller listed them.
    const DeviceAdvertisement advertisement("Ayşe", kHint, 47000, {2, 1},
                                            {TransferContentKind::PHOTO, TransferContentKind::FILE}, false);
    EXPECT_EQ(advertisement.toString(), std::string("DeviceAdvertisement(name=Ayşe, identityHint=") + kHint +
                                            ", port=47000, versions=[1, 2], capabilities=[FILE, PHOTO], "
                                            "acceptingTransfers=false)");
}

} // namespace
} // namespace tandrel::device
