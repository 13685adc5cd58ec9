#include "crypto/KeyPair.h"

#include "crypto/X25519.h"
#include "runtime/Failure.h"
#include "runtime/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <sstream>

namespace tandrel {
namespace {

TEST(KeyPair, RefusesWrongLengthsPublicKeyFirst) {
    struct Row {
        const char* name;
        std::size_t publicSize;
        std::size_t privateSize;
        const char* message;
    };
    const Row rows[] = {
        {"both short", 31, 31, "publicKey must be 32 bytes, was 31"},
        {"public long", 33, 32, "publicKey must be 32 bytes, was 33"},
        {"public empty", 0, 32, "publicKey must be 32 bytes, was 0"},
        {"private short", 32, 31, "privateKey must be 32 bytes, was 31"},
        {"private long", 32, 64, "privateKey must be 32 bytes, was 64"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            KeyPair(std::vector<std::uint8_t>(row.publicSize, 1), std::vector<std::uint8_t>(row.privateSize, 2));
            ADD_FAILURE() << "accepted";
        } catch (const runtime::ArgumentError& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
    }
}

TEST(KeyPair, TextFormShowsFourPublicBytesAndNeverThePrivateKey) {
    for (int i = 0; i < 8; ++i) {
        const auto pair = crypto::X25519::keyPair();
        std::ostringstream out;
        out << pair;
        const auto text = out.str();
        EXPECT_EQ(text, "KeyPair(pub=" + runtime::hex(std::span(pair.publicKey()).first(4)) + "...)");
        EXPECT_EQ(text.find(runtime::hex(std::span(pair.privateKey()).first(4))), std::string::npos);
        EXPECT_EQ(text.find(runtime::hex(std::span(pair.publicKey()).first(5))), std::string::npos);
    }
}

// The private key lies in memory the pair owns and is wiped when the pair is released: what held it
// holds zeros afterwards. (In a vector it was freed unwiped and its bytes stayed in the heap.)
TEST(KeyPair, ThePrivateKeyIsWipedWhenThePairIsReleased) {
    // Storage of the test's own, which outlives the pair placed in it and is read back afterwards.
    std::unique_ptr<unsigned char[]> storage(new unsigned char[sizeof(KeyPair) + alignof(KeyPair)]);
    void* place = storage.get();
    std::size_t room = sizeof(KeyPair) + alignof(KeyPair);
    auto* pair = new (std::align(alignof(KeyPair), sizeof(KeyPair), place, room))
        KeyPair(std::vector<std::uint8_t>(32, 0x11), std::vector<std::uint8_t>(32, 0x5c));
    const volatile std::uint8_t* held = pair->privateKey().data();
    std::array<std::uint8_t, 32> before{};
    std::array<std::uint8_t, 32> after{};
    for (std::size_t i = 0; i < after.size(); ++i) {
        before[i] = held[i];
    }
    pair->~KeyPair();
    for (std::size_t i = 0; i < after.size(); ++i) {
        after[i] = held[i];
    }
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](std::uint8_t b) { return b == 0x5c; }));
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](std::uint8_t b) { return b == 0; }));
}

} // namespace
} // namespace tandrel
