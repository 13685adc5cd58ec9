/*
 * Checks that base64 encoding and decoding undo each other on sample bytes, and that decoding
 * refuses text the encoder would not write.
 */
#include "transfer/Base64.h"

#include "TransferTestSupport.h"
#include "runtime/Failure.h"

#include <gtest/gtest.h>

namespace tandrel::transfer {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(Base64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(base64::encode(bytes(plain)), encoded);
        EXPECT_EQ(base64::decode(encoded), bytes(plain));
    }
    // As six-bit groups these bytes are 62, 63, 62, 63, so the text consists only of the
    // alphabet's last two characters.
    const std::vector<std::uint8_t> high{0xfb, 0xff, 0xbf};
    EXPECT_EQ(base64::encode(high), "+/+/");
    EXPECT_EQ(base64::decode("+/+/"), high);
}

TEST(Base64, RefusesAnythingButTheEncodersForm) {
    // "Zh==" and "Zm9=" have valid length and padding, but their last letter carries nonzero bits
    // that belong to no byte.
    for (const char* text :
         {"Zg", "Zg=", "Zm9", "Z===", "=Zg=", "Zg==Zg==", "Zh==", "Zm9=", "Zm-v", "Zm_v", "Zm9v\n", "Zm 9v", "Zg=a"}) {
        SCOPED_TRACE(text);
        test::expectFailure<runtime::ArgumentError>([&] { base64::decode(text); }, "invalid base64 text");
    }
}

} // namespace
} // namespace tandrel::transfer
