/*
 * Cuts the start of the handshake hash into five-bit values, maps each to a character and joins
 * the characters in groups.
 */
#include "session/VerificationCode.h"

#include "runtime/Failure.h"

#include <string_view>

namespace tandrel::session {
namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
// 80 bits: sixteen characters of five bits, none left over.
constexpr std::size_t kCodeBytes = 10;
constexpr std::size_t kGroupSize = 4;

} // namespace

std::string verificationCode(std::span<const std::uint8_t> handshakeHash) {
    if (handshakeHash.size() != kHandshakeHashSize) {
        throw runtime::ArgumentError("expected BLAKE2b handshake hash");
    }
    std::string characters;
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (const std::uint8_t byte : handshakeHash.first(kCodeBytes)) {
        // Old bits fall off the top harmlessly: at most 12 are still needed, four left over and
        // eight new.
        accumulator = (accumulator << 8) | byte;
        bits += 8;
        // Bytes FF 00: the first gives 31, "Z", and leaves 3 bits; the second makes 11, giving 28,
        // "W", then "0", with 1 bit left.
        while (bits > 4) {
            bits -= 5;
            characters.push_back(kAlphabet[(accumulator >> bits) & 31U]);
        }
    }
    std::string code;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (i > 0 && i % kGroupSize == 0) {
            code.push_back('-');
        }
        code.push_back(characters[i]);
    }
    return code;
}

} // namespace tandrel::session
