/*
 * Converts between bytes and Base64 text through libsodium, which each direction initialises
 * before use. Both take the library's constant from sodiumVariant, so a text must be decoded with
 * the variant that encoded it.
 */
#include "crypto/Base64.h"

#include "crypto/Sodium.h"

#include <sodium.h>

namespace tandrel::crypto {

namespace {

int sodiumVariant(Base64::Variant variant) noexcept {
    switch (variant) {
    case Base64::Variant::STANDARD:
        return sodium_base64_VARIANT_ORIGINAL;
    case Base64::Variant::URL_SAFE_NO_PADDING:
        return sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    }
    return sodium_base64_VARIANT_ORIGINAL;
}

} // namespace

std::string Base64::encode(std::span<const std::uint8_t> bytes, Variant variant) {
    Sodium::ensureInit();
    const int v = sodiumVariant(variant);
    // Three input bytes need room for 5 characters here and leave a text of 4.
    std::string out(sodium_base64_encoded_len(bytes.size(), v), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), v);
    out.pop_back(); // the terminating NUL that libsodium counts
    return out;
}

std::optional<std::vector<std::uint8_t>> Base64::decode(std::string_view text, Variant variant) {
    Sodium::ensureInit();
    // An upper bound, cut to the real length later: 6 unpadded characters reserve 6 bytes and
    // decode to 4.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    // No ignored characters and no end pointer: anything left over is a failure.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodiumVariant(variant)) != 0) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

} // namespace tandrel::crypto
