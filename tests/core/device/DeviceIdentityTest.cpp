/*
 * Tests the 32-byte key wrapper: its length check, its independence from the caller's buffers,
 * equality and hashing by content, and a shortened text form.
 */
#include "device/DeviceIdentity.h"

#include "runtime/Failure.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tandrel::device {
namespace {

// Keys differ in their last byte alone, so a comparison or hash that stopped early would be
// caught.
std::vector<std::uint8_t> key(std::uint8_t last) {
    std::vector<std::uint8_t> k(32, 0);
    k[31] = last;
    return k;
}

TEST(DeviceIdentity, RefusesKeysThatAreNot32Bytes) {
    // Covers empty input and one byte to either side of the required length.
    for (std::size_t size : {0u, 31u, 33u}) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> k(size, 7);
        try {
            DeviceIdentity identity(k);
            FAIL() << "accepted";
        } catch (const runtime::ArgumentError& e) {
            EXPECT_STREQ(e.what(), "device identity must be 32 bytes");
        }
    }
}

TEST(DeviceIdentity, CopiesInAndOutAndComparesByContent) {
    auto k = key(1);
    const DeviceIdentity identity(k);
    // Changing the input vector, and then the returned one, must leave the identity as it was.
    k[0] = 0x55;
    auto out = identity.staticPublic();
    out[1] = 0x66;
    EXPECT_EQ(identity.staticPublic(), key(1));
    EXPECT_EQ(identity, DeviceIdentity(key(1)));
    EXPECT_NE(identity, DeviceIdentity(key(2)));

    std::unordered_set<DeviceIdentity> set{DeviceIdentity(key(1)), DeviceIdentity(key(1)), DeviceIdentity(key(2))};
    EXPECT_EQ(set.size(), 2u);
}

TEST(DeviceIdentity, TextFormShowsOnlyFourBytes) {
    // Byte 31 is 9 but must not show up; 00 keeps both its digits.
    auto k = key(9);
    k[0] = 0x01;
    k[1] = 0xab;
    k[2] = 0x00;
    k[3] = 0xff;
    EXPECT_EQ(DeviceIdentity(k).toString(), "DeviceIdentity(01ab00ff...)");
}

} // namespace
} // namespace tandrel::device
