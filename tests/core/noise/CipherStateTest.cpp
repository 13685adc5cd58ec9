/*
 * Exercises a cipher state that pairs an optional 32-byte key with a nonce counter. With a key,
 * sealing adds a 16-byte tag and uses up one nonce; without one, bytes pass through unchanged and
 * the counter stays at 0. Two states built from the same key act as the two ends of a connection,
 * and a frame opens only under the nonce it was sealed with. Several tests therefore check the
 * counter after a refusal as well as the exception, since a nonce lost on one side would put the
 * ends out of step. The last test reads raw object storage to see whether key bytes remain.
 */
#include "noise/CipherState.h"

#include "core/crypto/TestBytes.h"
#include "noise/NoiseException.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <utility>

namespace tandrel::noise {
namespace {

using testing::ascii;

const std::vector<std::uint8_t> kKey(32, 0x42);
const std::vector<std::uint8_t> kOtherKey(32, 0x43);

// GoogleTest builds a new fixture for each test, so both states start at nonce 0 under the same
// key.
struct Keyed : ::testing::Test {
    CipherState sender{kKey};
    CipherState receiver{kKey};
};

TEST(CipherState, SizeLimitsWithAndWithoutKey) {
    struct Row {
        const char* name;
        bool keyed;
        bool encrypt;
        std::size_t inputSize;
        // For a refused row this is the size the exception reports. Keyed encryption counts the
        // tag too, so a 65,520-byte plaintext is reported as 65,520 + 16 = 65,536.
        std::int64_t refusedSize; // 0: accepted
    };
    const Row rows[] = {
        {"no key, 65,535 bytes pass", false, true, 65'535, 0},
        {"no key, 65,536 bytes refused", false, true, 65'536, 65'536},
        {"keyed, 65,519-byte plaintext fills a message", true, true, 65'519, 0},
        {"keyed, 65,520-byte plaintext refused", true, true, 65'520, 65'536},
        {"no key, decrypt 65,536 bytes refused", false, false, 65'536, 65'536},
        {"keyed, decrypt 65,536 bytes refused", true, false, 65'536, 65'536},
        {"keyed, decrypt 70,000 bytes refused", true, false, 70'000, 70'000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CipherState cipher(row.keyed ? std::optional<std::span<const std::uint8_t>>(kKey) : std::nullopt);
        const std::vector<std::uint8_t> input(row.inputSize, 0x5a);
        try {
            const auto output = row.encrypt ? cipher.encryptWithAd({}, input) : cipher.decryptWithAd({}, input);
            // Reaching this line means the call was accepted, so a row that expected a refusal
            // fails here.
            EXPECT_EQ(row.refusedSize, 0);
            // The accepted rows all encrypt, so the tag is only ever added: 65,519 + 16 = 65,535,
            // exactly the limit.
            EXPECT_EQ(output.size(), row.inputSize + (row.keyed ? 16 : 0));
            if (!row.keyed) {
                EXPECT_EQ(output, input);
            }
            EXPECT_EQ(cipher.n(), row.keyed ? 1u : 0u);
        } catch (const MessageTooLarge& e) {
            EXPECT_EQ(e.size(), row.refusedSize);
            EXPECT_EQ(e.what(), "Noise message size " + std::to_string(row.refusedSize) + " exceeds 65535 bytes");
            // The size is refused before a nonce is spent, with or without a key.
            EXPECT_EQ(cipher.n(), 0u);
        }
    }
}

TEST_F(Keyed, RoundTripsAndCountsNonces) {
    for (std::uint64_t i = 0; i < 3; ++i) {
        const auto message = ascii("frame " + std::to_string(i));
        const auto sealed = sender.encryptWithAd(ascii("ad"), message);
        EXPECT_EQ(receiver.decryptWithAd(ascii("ad"), sealed), message);
        EXPECT_EQ(sender.n(), i + 1);
        EXPECT_EQ(receiver.n(), i + 1);
    }
}

TEST_F(Keyed, NonceExhaustsAtTheReservedValue) {
    // The last usable nonce is one below kMaxNonce. Using it moves the counter onto the reserved
    // value, where sealing and opening both stop.
    sender.setN(CipherState::kMaxNonce - 1);
    receiver.setN(CipherState::kMaxNonce - 1);
    const auto sealed = sender.encryptWithAd({}, ascii("last"));
    EXPECT_EQ(sender.n(), CipherState::kMaxNonce);
    EXPECT_EQ(receiver.decryptWithAd({}, sealed), ascii("last"));
    const std::function<void()> calls[] = {
        [&] { sender.encryptWithAd({}, ascii("more")); },
        [&] { receiver.decryptWithAd({}, sealed); },
    };
    // Only NonceExhausted is caught, so the second call must fail on its counter; an
    // authentication error from opening the old frame again would escape and fail the test.
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "accepted";
        } catch (const NonceExhausted& e) {
            EXPECT_STREQ(e.what(), "Noise nonce exhausted");
            EXPECT_EQ(e.typeName(), "NonceExhausted");
        }
    }
    EXPECT_EQ(sender.n(), CipherState::kMaxNonce);
    // Setting a key restarts the counter at 0, which is the way out of exhaustion.
    sender.initializeKey(kKey);
    EXPECT_EQ(sender.n(), 0u);
}

TEST_F(Keyed, FailedDecryptionKeepsTheNonce) {
    const auto sealed = sender.encryptWithAd({}, ascii("genuine"));
    auto forged = sealed;
    // One flipped ciphertext bit is enough for the tag check to fail.
    forged[0] ^= 1;
    EXPECT_THROW(receiver.decryptWithAd({}, forged), NoiseException);
    // 15 bytes cannot even hold the 16-byte tag.
    EXPECT_THROW(receiver.decryptWithAd({}, std::vector<std::uint8_t>(15, 0)), NoiseException);
    // Had either failure advanced the counter to 1, the genuine frame, sealed under nonce 0, could
    // no longer be opened.
    EXPECT_EQ(receiver.n(), 0u);
    EXPECT_EQ(receiver.decryptWithAd({}, sealed), ascii("genuine"));
}

TEST_F(Keyed, BufferFormsSealAndOpenInPlace) {
    std::vector<std::uint8_t> frame(CipherState::kMaxMessageSize);
    for (std::size_t i = 0; i < CipherState::kMaxPlaintextSize; ++i) {
        // Neighbouring bytes differ by 7 modulo 256, for example 252 at index 36 and 3 at index
        // 37, so data shifted by a wrong in-place copy would show up.
        frame[i] = static_cast<std::uint8_t>(i * 7);
    }
    // This copy has to be taken before sealing, which overwrites the frame.
    const std::vector<std::uint8_t> plaintext(frame.begin(), frame.begin() + CipherState::kMaxPlaintextSize);
    CipherState byValue(kKey);
    const auto expected = byValue.encryptWithAd({}, plaintext);

    // Input and output share memory here: the plaintext fills the front of the frame and the tag
    // takes the room left at its end.
    ASSERT_EQ(sender.encryptWithAd({}, std::span(frame).first(plaintext.size()), frame), frame.size());
    EXPECT_EQ(frame, expected);
    ASSERT_EQ(receiver.decryptWithAd({}, frame, frame), plaintext.size());
    EXPECT_TRUE(std::equal(plaintext.begin(), plaintext.end(), frame.begin()));

    // Room for the plaintext alone is 16 bytes short once the tag is added.
    std::vector<std::uint8_t> tooSmall(plaintext.size());
    EXPECT_THROW(sender.encryptWithAd({}, plaintext, tooSmall), runtime::ArgumentError);
    // The counter still shows just the one successful seal, so a refused output buffer costs no
    // nonce.
    EXPECT_EQ(sender.n(), 1u);
    CipherState clear;
    EXPECT_THROW(clear.encryptWithAd({}, plaintext, std::span(tooSmall).first(10)), runtime::ArgumentError);
}

// Reserved nonces seal and open exactly what the same frames would one after another, in any
// order, and the state goes on after them; a reservation that would reach the reserved nonce
// takes nothing.
TEST_F(Keyed, ReservedNoncesSealAndOpenAsFrameAfterFrame) {
    CipherState sequential(kKey);
    sender.setN(5);
    sequential.setN(5);
    // Reserving moves the counter at once and returns the first nonce taken: from 5, three nonces
    // give 5, 6 and 7 and leave the counter at 8.
    const auto first = sender.reserveNonces(3);
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(sender.n(), 8u);
    receiver.setN(5);
    const auto opening = receiver.reserveNonces(3);
    // The frames use nonces 7, 5 and 6 in that order, each compared with a separate state set to
    // the same nonce.
    for (const std::uint64_t k : {2u, 0u, 1u}) {
        SCOPED_TRACE(k);
        const auto message = ascii("frame " + std::to_string(k));
        std::vector<std::uint8_t> sealed(message.size() + CipherState::kTagSize);
        ASSERT_EQ(sender.encryptAt(first + k, {}, message, sealed), sealed.size());
        CipherState alone(kKey);
        alone.setN(5 + k);
        EXPECT_EQ(sealed, alone.encryptWithAd({}, message));
        std::vector<std::uint8_t> opened(message.size());
        ASSERT_EQ(receiver.decryptAt(opening + k, {}, sealed, opened), message.size());
        EXPECT_EQ(opened, message);
        // A neighbouring nonce must not open the frame. For k = 2 that is nonce 8, just past the
        // reservation.
        EXPECT_THROW(receiver.decryptAt(opening + k + 1, {}, sealed, opened), NoiseException);
    }
    // Work on reserved nonces leaves the counter alone, so the next ordinary frame uses nonce 8.
    EXPECT_EQ(sender.encryptWithAd({}, ascii("next")), [&] {
        sequential.setN(8);
        return sequential.encryptWithAd({}, ascii("next"));
    }());

    // Two nonces remain below the reserved one. Asking for three would include kMaxNonce itself,
    // while asking for two ends with the counter on it.
    sender.setN(CipherState::kMaxNonce - 2);
    EXPECT_THROW(sender.reserveNonces(3), NonceExhausted);
    EXPECT_EQ(sender.n(), CipherState::kMaxNonce - 2);
    EXPECT_EQ(sender.reserveNonces(2), CipherState::kMaxNonce - 2);
    EXPECT_EQ(sender.n(), CipherState::kMaxNonce);
}

TEST_F(Keyed, MovingHandsOverKeyAndNonceLeavingNoKeyBehind) {
    const auto first = sender.encryptWithAd({}, ascii("one"));
    CipherState moved(std::move(sender));
    EXPECT_FALSE(sender.hasKey()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved.n(), 1u);
    EXPECT_EQ(receiver.decryptWithAd({}, first), ascii("one"));
    // The moved state continues at nonce 1, which the receiver has also reached after opening the
    // first frame.
    EXPECT_EQ(receiver.decryptWithAd({}, moved.encryptWithAd({}, ascii("two"))), ascii("two"));
}

TEST(CipherState, InitializeKeyRules) {
    CipherState cipher(kKey);
    cipher.setN(5);
    try {
        cipher.initializeKey(std::vector<std::uint8_t>(16, 1));
        ADD_FAILURE() << "accepted";
    } catch (const NoiseException& e) {
        EXPECT_STREQ(e.what(), "cipher key must be 32 bytes");
    }
    EXPECT_TRUE(cipher.hasKey());
    EXPECT_EQ(cipher.n(), 5u);
    // hasKey() cannot tell whether the key was replaced, so equal ciphertext under nonce 5 shows
    // that the old key survived the refusal.
    CipherState same(kKey);
    same.setN(5);
    EXPECT_EQ(cipher.encryptWithAd({}, ascii("x")), same.encryptWithAd({}, ascii("x")));

    // Passing no key removes the current one and resets the counter; from then on encryption
    // returns its input.
    cipher.initializeKey(std::nullopt);
    EXPECT_FALSE(cipher.hasKey());
    EXPECT_EQ(cipher.n(), 0u);
    EXPECT_EQ(cipher.encryptWithAd({}, ascii("clear")), ascii("clear"));
    EXPECT_EQ(cipher.n(), 0u);
    EXPECT_THROW(CipherState(std::vector<std::uint8_t>(33, 0)), NoiseException);
}

// Storage of the test's own, zeroed, that outlives a state placed in it and is read back afterwards.
template <class State> struct Placed {
    alignas(State) unsigned char storage[sizeof(State)] = {};
    State* state = nullptr;

    // Placement new leaves destruction to the caller, which must call the destructor itself before
    // the storage goes away.
    template <class... Args> State& make(Args&&... args) {
        state = new (storage) State(std::forward<Args>(args)...);
        return *state;
    }
    // Whether the storage holds 32 bytes of `value` in a row.
    bool holdsRunOf(std::uint8_t value) const {
        // Volatile access keeps the compiler from dropping these reads or assuming what the bytes
        // hold once the object has ended.
        const volatile unsigned char* bytes = storage;
        std::size_t run = 0;
        for (std::size_t i = 0; i < sizeof(State); ++i) {
            // A mismatch resets the count, so 31 matching bytes followed by another value do not
            // qualify. Scanning byte by byte finds the key at any offset.
            run = bytes[i] == value ? run + 1 : 0;
            if (run == 32) {
                return true;
            }
        }
        return false;
    }
};

// The key is wiped where a state ends and where it is moved away from, so no freed or reused
// memory keeps a session key.
TEST(CipherState, TheKeyIsWipedWhenTheStateIsReleasedOrMovedFrom) {
    const std::vector<std::uint8_t> key(32, 0x5c);
    {
        SCOPED_TRACE("released");
        Placed<CipherState> placed;
        placed.make(key);
        // This shows that the key lies inside the object itself; without it, the negative check
        // below could pass without proving anything.
        EXPECT_TRUE(placed.holdsRunOf(0x5c));
        placed.state->~CipherState();
        EXPECT_FALSE(placed.holdsRunOf(0x5c));
    }
    {
        SCOPED_TRACE("moved from");
        Placed<CipherState> placed;
        placed.make(key);
        const CipherState taken(std::move(*placed.state));
        EXPECT_TRUE(taken.hasKey());
        EXPECT_FALSE(placed.holdsRunOf(0x5c));
        // A moved-from state is still a live object and needs its destructor call.
        placed.state->~CipherState();
    }
}

} // namespace
} // namespace tandrel::noise
