/*
 * Checks the symmetric half of a Noise handshake: how the hash starts and is mixed, how states
 * given the same inputs stay in step, and how a rejected input leaves a state usable. Where
 * agreement matters, several states go through the same calls and are compared by their hashes and
 * by whether one opens what another sealed, which also exposes differences in the keys. The last
 * case looks at the raw storage of a destroyed state instead.
 */
#include "noise/SymmetricState.h"

#include "core/crypto/TestBytes.h"
#include "crypto/Blake2b.h"
#include "noise/NoiseException.h"
#include "noise/Pattern.h"

#include <gtest/gtest.h>

#include <new>

namespace tandrel::noise {
namespace {

using testing::ascii;

// 32 bytes is a length both mixKey and mixKeyAndHash accept; the failure case below shows 16 and
// 31 being refused.
const std::vector<std::uint8_t> kIkm(32, 0x17);

// Gives the expected starting hash of a short name: a 33-byte name is followed by 31 zeros. resize
// would cut a longer name, so this holds only up to 64 bytes.
std::vector<std::uint8_t> padded(const std::string& name) {
    auto bytes = ascii(name);
    bytes.resize(64, 0);
    return bytes;
}

TEST(SymmetricState, ProtocolNameUpTo64BytesIsPaddedLongerIsHashed) {
    // 64 bytes is the BLAKE2b hash length, so this name fills the hash exactly and needs no
    // padding; one byte more switches to hashing.
    const std::string name64(64, 'n');
    EXPECT_EQ(SymmetricState(name64).handshakeHash(), ascii(name64));
    const std::string name65(65, 'n');
    EXPECT_EQ(SymmetricState(name65).handshakeHash(), crypto::Blake2b::hash512(ascii(name65)));
    for (Pattern pattern : {Pattern::NN, Pattern::NNpsk0, Pattern::IK, Pattern::XX}) {
        const auto name = protocolName(pattern);
        SCOPED_TRACE(name);
        // Noise_NN_25519_ChaChaPoly_BLAKE2b has 33 bytes and the psk0 suffix adds 4, so these
        // names all take the padding branch.
        EXPECT_TRUE(name.size() == 33 || name.size() == 37);
        EXPECT_EQ(SymmetricState(name).handshakeHash(), padded(name));
    }
}

TEST(SymmetricState, WithoutKeyEncryptAndHashPassesThroughAndStillMixes) {
    SymmetricState state("Noise_NN_25519_ChaChaPoly_BLAKE2b");
    const auto before = state.handshakeHash();
    EXPECT_FALSE(state.hasKey());
    EXPECT_EQ(state.encryptAndHash(ascii("hello")), ascii("hello"));
    // The new hash covers the old hash followed by the output, here 64 + 5 = 69 bytes.
    auto input = before;
    const auto hello = ascii("hello");
    input.insert(input.end(), hello.begin(), hello.end());
    EXPECT_EQ(state.handshakeHash(), crypto::Blake2b::hash512(input));
}

TEST(SymmetricState, TwoSidesThatMixAlikeAgreeAndSplitIntoMatchingPairs) {
    SymmetricState a("Noise_NN_25519_ChaChaPoly_BLAKE2b");
    SymmetricState b("Noise_NN_25519_ChaChaPoly_BLAKE2b");
    // Both states need the same calls with the same inputs in the same order, since each step
    // builds on the result of the one before.
    for (auto* state : {&a, &b}) {
        state->mixHash(ascii("prologue"));
        state->mixKey(kIkm);
        state->mixKeyAndHash(kIkm);
    }
    EXPECT_TRUE(a.hasKey());
    const auto sealed = a.encryptAndHash(ascii("payload"));
    // The 7 payload bytes plus the 16-byte Poly1305 tag.
    EXPECT_EQ(sealed.size(), 7u + 16u);
    EXPECT_EQ(b.decryptAndHash(sealed), ascii("payload"));
    EXPECT_EQ(a.handshakeHash(), b.handshakeHash());

    auto [aFirst, aSecond] = a.split();
    auto [bFirst, bSecond] = b.split();
    EXPECT_TRUE(aFirst.hasKey() && aSecond.hasKey());
    EXPECT_EQ(aFirst.n(), 0u);
    EXPECT_EQ(bFirst.decryptWithAd({}, aFirst.encryptWithAd({}, ascii("one"))), ascii("one"));
    EXPECT_EQ(aSecond.decryptWithAd({}, bSecond.encryptWithAd({}, ascii("two"))), ascii("two"));
    // The two directions have different keys.
    CipherState check = a.split().second;
    EXPECT_THROW(check.decryptWithAd({}, a.split().first.encryptWithAd({}, ascii("x"))), NoiseException);
}

TEST(SymmetricState, FailuresLeaveTheStateAsItWas) {
    SymmetricState state("Noise_NN_25519_ChaChaPoly_BLAKE2b");
    state.mixKey(kIkm);
    // The twin has the same key and hash, so its message would be accepted if left intact; only
    // the flipped bit can cause the refusal.
    SymmetricState twin("Noise_NN_25519_ChaChaPoly_BLAKE2b");
    twin.mixKey(kIkm);
    const auto h = state.handshakeHash();

    EXPECT_THROW(state.mixKey(std::vector<std::uint8_t>(16, 1)), NoiseException);
    EXPECT_THROW(state.mixKeyAndHash(std::vector<std::uint8_t>(31, 1)), NoiseException);
    auto forged = twin.encryptAndHash(ascii("x"));
    // Sealing the forged message moved the twin's hash and nonce on. A third state, still at the
    // starting point, is needed to seal a message that the unchanged state can open.
    SymmetricState twinBefore("Noise_NN_25519_ChaChaPoly_BLAKE2b");
    twinBefore.mixKey(kIkm);
    forged[0] ^= 1;
    EXPECT_THROW(state.decryptAndHash(forged), NoiseException);
    EXPECT_EQ(state.handshakeHash(), h);
    // h and the nonce survived: a genuine message still goes through.
    EXPECT_EQ(state.decryptAndHash(twinBefore.encryptAndHash(ascii("y"))), ascii("y"));
    // ck survived too: only it feeds split, so the two sides' transport keys still match.
    auto [sent, unused] = state.split();
    auto [received, unusedTwin] = twinBefore.split();
    EXPECT_EQ(received.decryptWithAd({}, sent.encryptWithAd({}, ascii("z"))), ascii("z"));
}

// The chaining key, the handshake hash and the handshake's cipher key are wiped where the state
// ends: of its storage only the cipher state's flag and nonce may stay nonzero.
TEST(SymmetricState, ItsKeysAndHashAreWipedWhenReleased) {
    // Placement in a local buffer keeps the bytes readable after the destructor has run.
    alignas(SymmetricState) unsigned char storage[sizeof(SymmetricState)] = {};
    auto* state = new (storage) SymmetricState("Noise_NN_25519_ChaChaPoly_BLAKE2b");
    state->mixKey(std::vector<std::uint8_t>(32, 0x5c));
    ASSERT_TRUE(state->hasKey());
    const auto nonzero = [&] {
        // The volatile reads keep the compiler from replacing them with values it assumes.
        const volatile unsigned char* bytes = storage;
        std::size_t count = 0;
        for (std::size_t i = 0; i < sizeof(storage); ++i) {
            count += bytes[i] != 0 ? 1 : 0;
        }
        return count;
    };
    // Shows that the count does see key material before the wipe. The hash still holds the 33
    // nonzero name bytes, and a 64-byte chaining key and a 32-byte cipher key bring that to about
    // 129, less the odd zero byte.
    EXPECT_GT(nonzero(), 100u);
    state->~SymmetricState();
    EXPECT_LE(nonzero(), sizeof(bool) + sizeof(std::uint64_t));
}

} // namespace
} // namespace tandrel::noise
