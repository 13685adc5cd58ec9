/*
 * Pins the one-shot BLAKE2b hashes, the HMAC built on them and the HKDF built on that HMAC. The
 * hashes and HMAC are compared with known answers. HKDF has no vectors here: its outputs are
 * rebuilt step by step with hmac, so that test is worth only as much as the HMAC rows before it.
 */
#include "crypto/Blake2b.h"

#include "TestBytes.h"
#include "noise/NoiseException.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tandrel::crypto {
namespace {

using testing::ascii;
using testing::fromHex;

// The values run 0, 1, 2 and so on, and would wrap to 0 after 255; the sizes used here stay below
// that.
std::vector<std::uint8_t> counting(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, std::span<const std::uint8_t> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Blake2b, Hash512MatchesRfc7693AppendixA) {
    EXPECT_EQ(Blake2b::hash512(ascii("abc")),
              fromHex("ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
                      "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"));
}

TEST(Blake2b, Hash256IsItsOwnDigestNotATruncation) {
    const auto digest = Blake2b::hash256(ascii("abc"));
    EXPECT_EQ(digest, fromHex("bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319"));
    const auto wide = Blake2b::hash512(ascii("abc"));
    // BLAKE2b mixes the digest length into its starting state, so the short digest must differ
    // from the first half of the long one.
    EXPECT_NE(digest, std::vector<std::uint8_t>(wide.begin(), wide.begin() + 32));
}

// Known answers from Python's hmac module over hashlib.blake2b (block size 128).
TEST(Blake2b, HmacMatchesAnIndependentImplementation) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> key;
        std::vector<std::uint8_t> data;
        const char* expected;
    };
    // The key lengths stand on both sides of the 128-byte block: HMAC first hashes a longer key
    // down to 64 bytes and fills a shorter one up with zeros.
    const Row rows[] = {
        {"200-byte key is hashed first", counting(200), ascii("The quick brown fox"),
         "8e4ffb94ea8af3e823b4ee752e0665451477f32c4709b8185c516869bc4ccc8e"
         "677335ccbb5fa162626d0047293b6f1c97c0e7a8d80301bf6698f3fa95c53ca6"},
        {"128-byte key is used as it is", counting(128), ascii("The quick brown fox"),
         "d991657f7f908ad34389a0bad9c5aa374a862e666a67f01a8a54a2d78bddfe86"
         "8204204b9efcfec5624af31636f3c260269404ece4ea80dffae1742eabf573f1"},
        {"short key, empty data",
         ascii("key"),
         {},
         "019fe04bf010b8d72772e6b46897ecf74b4878c394ff2c4d5cfa0b7cc9bbefcb"
         "28c36de23cef03089db9c3d900468c89804f135e9fdef7ec9b3c7abe50ed33d3"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Blake2b::hmac(row.key, row.data), fromHex(row.expected));
    }
    const auto longKey = counting(200);
    // Hashing the 200-byte key beforehand changes nothing, because hmac does the same itself. With
    // a key of exactly one block it gives a different result, which would catch a limit that is
    // off by one.
    EXPECT_EQ(Blake2b::hmac(longKey, ascii("x")), Blake2b::hmac(Blake2b::hash512(longKey), ascii("x")));
    const auto blockKey = counting(128);
    EXPECT_NE(Blake2b::hmac(blockKey, ascii("x")), Blake2b::hmac(Blake2b::hash512(blockKey), ascii("x")));
}

TEST(Blake2b, HkdfChainsHmacOutputs) {
    const auto chainingKey = counting(64);
    const auto ikm = std::vector<std::uint8_t>(32, 0xab);
    const auto outputs = Blake2b::hkdf(chainingKey, ikm, 3);
    ASSERT_EQ(outputs.size(), 3u);
    const auto tempKey = Blake2b::hmac(chainingKey, ikm);
    // Each output is an HMAC under tempKey over the output before it and a one-byte counter. The
    // first has no predecessor, so it covers the byte 1 alone.
    EXPECT_EQ(outputs[0], Blake2b::hmac(tempKey, std::vector<std::uint8_t>{1}));
    EXPECT_EQ(outputs[1], Blake2b::hmac(tempKey, concat(outputs[0], std::vector<std::uint8_t>{2})));
    EXPECT_EQ(outputs[2], Blake2b::hmac(tempKey, concat(outputs[1], std::vector<std::uint8_t>{3})));

    // Empty input key material is accepted and still gives full 64-byte outputs.
    const auto two = Blake2b::hkdf(chainingKey, {}, 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].size(), 64u);
    EXPECT_EQ(two[1].size(), 64u);
    EXPECT_NE(two[0], outputs[0]);
}

TEST(Blake2b, HkdfRefusesBadParameters) {
    struct Row {
        const char* name;
        std::size_t chainingKey;
        std::size_t ikm;
        std::size_t outputs;
    };
    // Each row breaks one rule and keeps the others: a chaining key of 64 bytes, input key
    // material of 0 or 32 bytes, and two or three outputs. So 65, 0, 2 fails for its chaining key
    // alone.
    const Row rows[] = {
        {"32-byte chaining key", 32, 32, 2}, {"65-byte chaining key", 65, 0, 2}, {"16-byte ikm", 64, 16, 2},
        {"64-byte ikm", 64, 64, 2},          {"one output", 64, 32, 1},          {"four outputs", 64, 0, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            Blake2b::hkdf(std::vector<std::uint8_t>(row.chainingKey, 1), std::vector<std::uint8_t>(row.ikm, 2),
                          row.outputs);
            ADD_FAILURE() << "accepted";
        } catch (const noise::NoiseException& e) {
            EXPECT_STREQ(e.what(), "invalid Noise HKDF parameters");
        }
    }
}

} // namespace
} // namespace tandrel::crypto
