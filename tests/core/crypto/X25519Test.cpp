/*
 * Checks X25519 key agreement against a published vector, with fresh key pairs and with keys it
 * must refuse. A public key is the private key multiplied by the curve's base point, so dh with
 * that point also serves to check public keys. Both sides of an exchange must reach the same
 * secret.
 */
#include "crypto/X25519.h"

#include "TestBytes.h"
#include "noise/NoiseException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

namespace tandrel::crypto {
namespace {

using testing::fromHex;

// RFC 7748 section 6.1.
const auto kAlicePrivate = fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
const auto kAlicePublic = fromHex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
const auto kBobPrivate = fromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
const auto kBobPublic = fromHex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
const auto kShared = fromHex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");

// The shared secret's bytes, to compare.
std::vector<std::uint8_t> dh(std::span<const std::uint8_t> privateKey, std::span<const std::uint8_t> publicKey) {
    // The bytes are copied into a vector because the secret object ends with this function and a
    // view of it would dangle.
    const auto shared = X25519::dh(privateKey, publicKey);
    return {shared.bytes().begin(), shared.bytes().end()};
}

// The base point has the coordinate u = 9, written as 32 little-endian bytes, so the 9 goes into
// the first one.
std::vector<std::uint8_t> basePoint() {
    std::vector<std::uint8_t> point(32, 0);
    point[0] = 9;
    return point;
}

TEST(X25519, MatchesRfc7748) {
    EXPECT_EQ(dh(kAlicePrivate, basePoint()), kAlicePublic);
    EXPECT_EQ(dh(kBobPrivate, basePoint()), kBobPublic);
    EXPECT_EQ(dh(kAlicePrivate, kBobPublic), kShared);
    EXPECT_EQ(dh(kBobPrivate, kAlicePublic), kShared);
}

TEST(X25519, GeneratedPairsAgreeOnOneSecret) {
    const auto a = X25519::keyPair();
    const auto b = X25519::keyPair();
    // Ties the generated public key to its private key. Without this, a mismatched pair would show
    // up only as a failed agreement below.
    EXPECT_EQ(dh(a.privateKey(), basePoint()), a.publicKey());
    EXPECT_FALSE(std::ranges::equal(a.privateKey(), b.privateKey()));
    EXPECT_EQ(dh(a.privateKey(), b.publicKey()), dh(b.privateKey(), a.publicKey()));
}

TEST(X25519, RefusesBadKeys) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> privateKey;
        std::vector<std::uint8_t> publicKey;
        const char* message;
    };
    std::vector<std::uint8_t> lowOrder(32, 0);
    lowOrder[0] = 1; // the point of order 1
    // The first three rows fail on length. The last two have the right length, but the coordinates
    // 0 and 1 give an all-zero secret whatever the private key is, so the other side would add
    // nothing to the result.
    const Row rows[] = {
        {"31-byte private key", std::vector<std::uint8_t>(31, 1), kBobPublic, "X25519 key must be 32 bytes"},
        {"33-byte public key", kAlicePrivate, std::vector<std::uint8_t>(33, 1), "X25519 key must be 32 bytes"},
        {"empty keys", {}, {}, "X25519 key must be 32 bytes"},
        {"all-zero public key", kAlicePrivate, std::vector<std::uint8_t>(32, 0), "invalid X25519 public key"},
        {"public key of order 1", kAlicePrivate, lowOrder, "invalid X25519 public key"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            X25519::dh(row.privateKey, row.publicKey);
            ADD_FAILURE() << "accepted";
        } catch (const noise::NoiseException& e) {
            EXPECT_STREQ(e.what(), row.message);
            // The handler would also take a class derived from NoiseException, so the type name is
            // compared as well.
            EXPECT_EQ(e.typeName(), "NoiseException");
        }
    }
}

} // namespace
} // namespace tandrel::crypto
