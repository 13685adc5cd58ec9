#pragma once

#include <cstdint>

// The RFC 8949 numbers that the writer, the reader and the scanner share.
namespace tandrel::wire::cbor {

constexpr int kUnsigned = 0;
constexpr int kNegative = 1;
constexpr int kByteString = 2;
constexpr int kTextString = 3;
constexpr int kArray = 4;
constexpr int kMap = 5;
constexpr int kTag = 6;
constexpr int kSimple = 7;

constexpr int kIndefinite = 31; // additional information of an indefinite length
constexpr std::uint8_t kBreak = 0xFF;
constexpr std::uint8_t kNull = 0xF6;
constexpr std::uint8_t kEmptyMap = 0xA0;

constexpr int majorOf(std::uint8_t initial) noexcept {
    return initial >> 5;
}
constexpr int infoOf(std::uint8_t initial) noexcept {
    return initial & 0x1F;
}

} // namespace tandrel::wire::cbor
