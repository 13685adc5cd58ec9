/*
 * Checks Base64 encoding and decoding against fixed rows, in the padded standard alphabet and the
 * unpadded URL-safe one. The first test runs its rows in both directions. The second gives decode
 * texts that the encoder would not produce and expects an empty optional rather than an exception.
 */
#include "crypto/Base64.h"

#include <gtest/gtest.h>

namespace tandrel::crypto {
namespace {

using Variant = Base64::Variant;

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(Base64, Rfc4648VectorsInBothVariants) {
    struct Row {
        const char* plain;
        const char* standard;
        const char* urlSafe;
    };
    // The last row reaches the two characters in which the alphabets differ: fb ff bf splits into
    // the six-bit values 62, 63, 62, 63, which gives +/+/ or -_-_.
    const Row rows[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/", "-_-_"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.standard);
        EXPECT_EQ(Base64::encode(bytes(row.plain)), row.standard);
        EXPECT_EQ(Base64::decode(row.standard), bytes(row.plain));
        EXPECT_EQ(Base64::encode(bytes(row.plain), Variant::URL_SAFE_NO_PADDING), row.urlSafe);
        EXPECT_EQ(Base64::decode(row.urlSafe, Variant::URL_SAFE_NO_PADDING), bytes(row.plain));
    }
}

TEST(Base64, RefusesAnythingButTheEncodersForm) {
    struct Row {
        const char* text;
        Variant variant;
    };
    // Zh== is refused for its spare bits: h is 33, binary 100001, and its low four bits belong to
    // no byte, so they must be zero as in Zg==. Zm9= fails the same way with two spare bits.
    const Row rows[] = {
        {"Zg", Variant::STANDARD},
        {"Zg=", Variant::STANDARD},
        {"Zm9", Variant::STANDARD},
        {"Z===", Variant::STANDARD},
        {"=Zg=", Variant::STANDARD},
        {"Zg==Zg==", Variant::STANDARD},
        {"Zh==", Variant::STANDARD},
        {"Zm9=", Variant::STANDARD},
        {"Zm-v", Variant::STANDARD},
        {"Zm9v\n", Variant::STANDARD},
        {"Zm 9v", Variant::STANDARD},
        {"Zg=a", Variant::STANDARD},
        {"Zg==", Variant::URL_SAFE_NO_PADDING},
        {"Zh", Variant::URL_SAFE_NO_PADDING},
        {"Zm+v", Variant::URL_SAFE_NO_PADDING},
        {"Z", Variant::URL_SAFE_NO_PADDING},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_FALSE(Base64::decode(row.text, row.variant).has_value());
    }
}

} // namespace
} // namespace tandrel::crypto
