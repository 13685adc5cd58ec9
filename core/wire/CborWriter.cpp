/*
 * Encodes values as CBOR: a head carries the major type and the value or length, and string
 * content follows it. Everything passes through the two put overloads, which append to the
 * caller's vector or, without one, only add to a count, so a measured size comes from the same
 * steps as the written bytes.
 */
#include "wire/CborWriter.h"

#include "wire/Cbor.h"

namespace tandrel::wire {

void CborWriter::put(std::uint8_t byte) {
    if (out_ != nullptr) {
        out_->push_back(byte);
    } else {
        ++counted_;
    }
}

void CborWriter::put(std::span<const std::uint8_t> bytes) {
    if (out_ != nullptr) {
        out_->insert(out_->end(), bytes.begin(), bytes.end());
    } else {
        counted_ += bytes.size();
    }
}

void CborWriter::head(int major, std::uint64_t argument) {
    const auto initial = static_cast<std::uint8_t>(major << 5);
    if (argument < 24) {
        put(static_cast<std::uint8_t>(initial | argument));
        return;
    }
    // The first of 1, 2, 4 or 8 bytes that holds the argument (additional information 24..27).
    int width = 8;
    std::uint8_t info = 27;
    if (argument <= 0xFF) {
        width = 1;
        info = 24;
    } else if (argument <= 0xFFFF) {
        width = 2;
        info = 25;
    } else if (argument <= 0xFFFF'FFFF) {
        width = 4;
        info = 26;
    }
    put(static_cast<std::uint8_t>(initial | info));
    // Most significant byte first, as CBOR requires: 500 under major type 0 gives 0x19, then 0x01
    // and 0xF4.
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
        put(static_cast<std::uint8_t>(argument >> shift));
    }
}

// Complementing instead of negating keeps the lowest 64-bit value from overflowing; -500 travels
// as argument 499.
void CborWriter::integer(std::int64_t value) {
    if (value >= 0) {
        head(cbor::kUnsigned, static_cast<std::uint64_t>(value));
    } else {
        // Major type 1 carries -1 - value, which is the bitwise complement in two's complement.
        head(cbor::kNegative, ~static_cast<std::uint64_t>(value));
    }
}

void CborWriter::text(std::string_view utf8) {
    // The length counts UTF-8 bytes, not characters.
    head(cbor::kTextString, utf8.size());
    put(std::span(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()));
}

void CborWriter::bytes(std::span<const std::uint8_t> value) {
    head(cbor::kByteString, value.size());
    put(value);
}

void CborWriter::null() {
    put(cbor::kNull);
}

} // namespace tandrel::wire
