#include "wire/WireStringSerializer.h"

#include "wire/WireException.h"

#include <cstdint>

namespace tandrel::wire {

namespace {

// A surrogate code point written in UTF-8's three-byte form (ED A0..BF 80..BF), as texts taken
// over from UTF-16 without checking carry them; 0 when the bytes at i are not one.
std::uint32_t surrogateAt(std::string_view text, std::size_t i) noexcept {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    if (i + 2 >= text.size() || byte(i) != 0xED || byte(i + 1) < 0xA0 || (byte(i + 2) & 0xC0) != 0x80) {
        return 0;
    }
    return 0xD000u | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
}

// The length of the well-formed UTF-8 sequence at i (Unicode's table of well-formed byte
// sequences), or 0 when it is ill-formed.
std::size_t sequenceAt(std::string_view text, std::size_t i) noexcept {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        lo = b0 == 0xE0 ? 0xA0 : 0x80;
        hi = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        lo = b0 == 0xF0 ? 0x90 : 0x80;
        hi = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + length > text.size() || byte(i + 1) < lo || byte(i + 1) > hi) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

[[noreturn]] void refuse(const char* what, std::size_t index) {
    throw WireException(ErrorCode::PROTOCOL_ERROR, std::string(what) + std::to_string(index));
}

} // namespace

const WireStringSerializer& WireStringSerializer::instance() noexcept {
    static const WireStringSerializer serializer;
    return serializer;
}

void WireStringSerializer::check(std::string_view text) {
    std::size_t units = 0; // UTF-16 code units before position i
    for (std::size_t i = 0; i < text.size();) {
        if (const std::uint32_t unit = surrogateAt(text, i)) {
            const std::uint32_t following = surrogateAt(text, i + 3);
            const bool pair = unit <= 0xDBFF && following >= 0xDC00;
            // A pair in the UTF-16 view is still not UTF-8: it would have to change on the way out.
            refuse(pair ? "ill-formed utf-8 at index " : "unpaired surrogate at index ", units);
        }
        const std::size_t length = sequenceAt(text, i);
        if (length == 0) {
            refuse("ill-formed utf-8 at index ", units);
        }
        units += length == 4 ? 2 : 1;
        i += length;
    }
}

void WireStringSerializer::write(CborWriter& out, std::string_view text) const {
    check(text);
    out.text(text);
}

} // namespace tandrel::wire
