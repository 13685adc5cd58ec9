/*
 * Checks ChaCha20-Poly1305 with a 64-bit counter as nonce, first against a published vector in
 * both directions. The same constants then drive the forms that write into a caller's buffer,
 * which must give the same bytes even when input and output share memory. The last test changes
 * one input at a time and compares both the message and the presence of a cause, so callers can
 * tell a malformed argument from a failed authentication.
 */
#include "crypto/ChaChaPoly.h"

#include "TestBytes.h"
#include "noise/NoiseException.h"
#include "runtime/Failure.h"

#include <gtest/gtest.h>

namespace tandrel::crypto {
namespace {

using testing::ascii;
using testing::fromHex;

// RFC 8439 Appendix A.5. Its nonce 00000000 0102030405060708 is the Noise layout of the counter
// 0x0807060504030201, so decrypting through the counter checks the nonce bytes too.
constexpr std::uint64_t kRfcCounter = 0x0807060504030201ULL;
const auto kRfcKey = fromHex("1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0");
const auto kRfcAd = fromHex("f33388860000000000004e91");
// The last 16 bytes, set on their own line, are the authentication tag; the 265 before them are as
// long as the plaintext.
const auto kRfcCiphertext = fromHex(R"(
    64a0861575861af460f062c79be643bd5e805cfd345cf389f108670ac76c8cb2
    4c6cfc18755d43eea09ee94e382d26b0bdb7b73c321b0100d4f03b7f355894cf
    332f830e710b97ce98c8a84abd0b948114ad176e008d33bd60f982b1ff37c855
    9797a06ef4f0ef61c186324e2b3506383606907b6a7c02b0f9f6157b53c867e4
    b9166c767b804d46a59b5216cde7a4e99040c5a40433225ee282a1b0a06c523e
    af4534d7f83fa1155b0047718cbc546a0d072b04b3564eea1b422273f548271a
    0bb2316053fa76991955ebd63159434ecebb4e466dae5a1073a6727627097a10
    49e617d91d361094fa68f0ff77987130305beaba2eda04df997b714d6c6f2c29
    a6ad5cb4022b02709b
    eead9d67890cbb22392336fea1851f38)");
// The escapes are the UTF-8 bytes of curly quotation marks. A hex escape takes in every hex digit
// that follows, so a letter from a to f right after one would change the byte; the w of work ends
// it here.
const auto kRfcPlaintext =
    ascii("Internet-Drafts are draft documents valid for a maximum of six months and may be updated, replaced, or "
          "obsoleted by other documents at any time. It is inappropriate to use Internet-Drafts as reference material "
          "or to cite them other than as /\xe2\x80\x9cwork in progress./\xe2\x80\x9d");

TEST(ChaChaPoly, DecryptsRfc8439A5ThroughTheCounterNonce) {
    EXPECT_EQ(ChaChaPoly::decrypt(kRfcKey, kRfcCounter, kRfcAd, kRfcCiphertext), kRfcPlaintext);
    EXPECT_EQ(ChaChaPoly::encrypt(kRfcKey, kRfcCounter, kRfcAd, kRfcPlaintext), kRfcCiphertext);
}

TEST(ChaChaPoly, BufferFormsMatchAndWorkInPlace) {
    std::vector<std::uint8_t> buffer(kRfcPlaintext);
    // Encryption needs room for the tag behind the text, here 265 + 16 = 281 bytes. The input span
    // covers just the first 265 and starts at the same address as the output.
    buffer.resize(kRfcPlaintext.size() + ChaChaPoly::kTagSize);
    const auto sealed =
        ChaChaPoly::encrypt(kRfcKey, kRfcCounter, kRfcAd, std::span(buffer).first(kRfcPlaintext.size()), buffer);
    ASSERT_EQ(sealed, kRfcCiphertext.size());
    EXPECT_EQ(buffer, kRfcCiphertext);
    const auto opened = ChaChaPoly::decrypt(kRfcKey, kRfcCounter, kRfcAd, buffer, buffer);
    ASSERT_EQ(opened, kRfcPlaintext.size());
    // Decryption returns 265 but leaves the vector at 281 bytes, so the tail must be cut off
    // before the comparison.
    buffer.resize(opened);
    EXPECT_EQ(buffer, kRfcPlaintext);

    // One byte too little, 280 instead of 281, is an ArgumentError and not a NoiseException: the
    // caller's buffer is wrong, not the message.
    std::vector<std::uint8_t> small(kRfcPlaintext.size() + ChaChaPoly::kTagSize - 1);
    EXPECT_THROW(ChaChaPoly::encrypt(kRfcKey, 0, {}, kRfcPlaintext, small), runtime::ArgumentError);
}

TEST(ChaChaPoly, EmptyPlaintextIsJustTheTag) {
    const auto sealed = ChaChaPoly::encrypt(kRfcKey, 1, {}, {});
    ASSERT_EQ(sealed.size(), 16u);
    EXPECT_TRUE(ChaChaPoly::decrypt(kRfcKey, 1, {}, sealed).empty());
}

TEST(ChaChaPoly, RefusesBadInputWithItsMessage) {
    const auto plaintext = ascii("hello");
    const auto sealed = ChaChaPoly::encrypt(kRfcKey, 7, kRfcAd, plaintext);
    // The sealed text is 5 bytes of ciphertext and 16 of tag, so index 2 falls in the ciphertext
    // and back() in the tag.
    auto flipped = sealed;
    flipped[2] ^= 0x01;
    auto otherKey = kRfcKey;
    otherKey[0] ^= 0x80;
    auto tagFlipped = sealed;
    tagFlipped.back() ^= 0x80;
    struct Row {
        const char* name;
        std::vector<std::uint8_t> key;
        std::uint64_t counter;
        std::vector<std::uint8_t> ad;
        std::vector<std::uint8_t> ciphertext;
        const char* message;
        bool hasCause;
    };
    // The first row is wrong twice, in its key and in its 2-byte ciphertext, and expects the key's
    // message, which fixes the order of the checks. Fifteen bytes is one short of a bare tag.
    const Row rows[] = {
        {"31-byte key before short ciphertext",
         std::vector<std::uint8_t>(31, 1),
         7,
         kRfcAd,
         {1, 2},
         "ChaChaPoly key must be 32 bytes",
         false},
        {"33-byte key", std::vector<std::uint8_t>(33, 1), 7, kRfcAd, sealed, "ChaChaPoly key must be 32 bytes", false},
        {"15-byte ciphertext", kRfcKey, 7, kRfcAd, std::vector<std::uint8_t>(15, 0),
         "ciphertext shorter than authentication tag", false},
        {"other counter", kRfcKey, 8, kRfcAd, sealed, "ChaChaPoly authentication failed", true},
        {"other key", otherKey, 7, kRfcAd, sealed, "ChaChaPoly authentication failed", true},
        {"other associated data", kRfcKey, 7, {}, sealed, "ChaChaPoly authentication failed", true},
        {"flipped ciphertext bit", kRfcKey, 7, kRfcAd, flipped, "ChaChaPoly authentication failed", true},
        {"flipped tag bit", kRfcKey, 7, kRfcAd, tagFlipped, "ChaChaPoly authentication failed", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            ChaChaPoly::decrypt(row.key, row.counter, row.ad, row.ciphertext);
            ADD_FAILURE() << "accepted";
        } catch (const noise::NoiseException& e) {
            EXPECT_STREQ(e.what(), row.message);
            // A cause is expected where the cipher itself rejected the data; the length checks
            // fail before that and carry none.
            EXPECT_EQ(e.cause() != nullptr, row.hasCause);
        }
    }
    // Encryption checks the key length as well.
    EXPECT_THROW(ChaChaPoly::encrypt(std::vector<std::uint8_t>(16, 0), 0, {}, plaintext), noise::NoiseException);
}

} // namespace
} // namespace tandrel::crypto
