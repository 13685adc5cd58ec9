#include "crypto/KeyPair.h"

#include "crypto/X25519.h"
#include "runtime/Failure.h"
#include "runtime/Text.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace tandrel
