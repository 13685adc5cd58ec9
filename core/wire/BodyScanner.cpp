#include "wire/BodyScanner.h"

#include "wire/Cbor.h"
#include "wire/CborReader.h"
#include "wire/WireException.h"

#include <optional>

namespace tandrel::wire {

void BodyScanner::malformed(std::string_view reason) {
    throw WireException(ErrorCode::PROTOCOL_ERROR, "malformed body: " + std::string(reason));
}

void BodyScanner::scanItem(int depth, const Guide* guide) {
    if (depth > kMaxDepth) {
        malformed("nesting deeper than 16");
    }
    const std::uint8_t initial = next();
    // The reader would take an empty map for "no value" where an optional value stands.
    if (initial == cbor::kEmptyMap && guide != nullptr && guide->optional()) {
        malformed("empty map in place of null");
    }
    const int major = cbor::majorOf(initial);
    const int info = cbor::infoOf(initial);
    if (info == cbor::kIndefinite) {
        scanIndefinite(major, depth, guide);
        return;
    }
    const std::int64_t n = argument(info);
    switch (major) {
    case cbor::kUnsigned:
    case cbor::kNegative:
        break;
    case cbor::kByteString:
    case cbor::kTextString:
        skip(n);
        break;
    case cbor::kArray:
        for (std::int64_t i = count(n, 1); i > 0; --i) {
            scanItem(depth + 1, guide != nullptr ? guide->element() : nullptr);
        }
        break;
    case cbor::kMap:
        for (std::int64_t i = count(n, 2); i > 0; --i) {
            scanEntry(depth + 1, guide);
        }
        break;
    case cbor::kTag:
        scanItem(depth + 1, guide);
        break;
    default:
        // Major type 7: simple values below 32 have their one-byte form only (RFC 8949 3.3);
        // floating-point values of any width are accepted as they are.
        if (info == 24 && n < 32) {
            malformed("ill-formed simple value " + std::to_string(n));
        }
        break;
    }
}

void BodyScanner::scanIndefinite(int major, int depth, const Guide* guide) {
    switch (major) {
    case cbor::kByteString:
    case cbor::kTextString: {
        int chunks = 0;
        while (!atBreak()) {
            if (++chunks > kMaxIndefiniteChunks) {
                malformed("more than 1024 chunks in indefinite string");
            }
            const std::uint8_t initial = next();
            if (cbor::majorOf(initial) != major || cbor::infoOf(initial) == cbor::kIndefinite) {
                malformed("invalid chunk in indefinite string");
            }
            skip(argument(cbor::infoOf(initial)));
        }
        return;
    }
    case cbor::kArray:
        while (!atBreak()) {
            scanItem(depth + 1, guide != nullptr ? guide->element() : nullptr);
        }
        return;
    case cbor::kMap:
        while (!atBreak()) {
            scanEntry(depth + 1, guide);
        }
        return;
    default:
        malformed("indefinite length for major type " + std::to_string(major));
    }
}

void BodyScanner::scanEntry(int depth, const Guide* guide) {
    const std::size_t keyPosition = pos_;
    scanItem(depth, nullptr);
    scanItem(depth, fieldAt(guide, keyPosition));
}

const Guide* BodyScanner::fieldAt(const Guide* guide, std::size_t keyPosition) const {
    if (guide == nullptr || !guide->isRecord()) {
        return nullptr;
    }
    // The key was scanned already, so reading it again cannot fail; a key that is not text
    // (behind any tags) names no field.
    CborReader key(bytes_, keyPosition);
    if (key.peekUntaggedMajor() != cbor::kTextString) {
        return nullptr;
    }
    return guide->field(key.readText());
}

std::int64_t BodyScanner::argument(int info) {
    if (info < 24) {
        return info;
    }
    if (info <= 27) {
        return read(1 << (info - 24));
    }
    malformed("reserved additional info " + std::to_string(info));
}

std::int64_t BodyScanner::read(int width) {
    if (remaining() < static_cast<std::size_t>(width)) {
        malformed("truncated header");
    }
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        value = (value << 8) | bytes_[pos_++];
    }
    // An 8-byte argument of 2^63 or more comes out negative and is refused as a count or length.
    return static_cast<std::int64_t>(value);
}

std::int64_t BodyScanner::count(std::int64_t n, int perItem) {
    // Every element takes at least one byte and every entry two, so no count loops past the input.
    if (n < 0 || static_cast<std::uint64_t>(n) > remaining() / static_cast<std::size_t>(perItem)) {
        malformed("declared count " + std::to_string(n) + " exceeds input");
    }
    return n;
}

void BodyScanner::skip(std::int64_t n) {
    if (n < 0 || static_cast<std::uint64_t>(n) > remaining()) {
        malformed("declared length " + std::to_string(n) + " exceeds input");
    }
    pos_ += static_cast<std::size_t>(n);
}

bool BodyScanner::atBreak() {
    if (pos_ >= bytes_.size()) {
        malformed("unterminated indefinite item");
    }
    if (bytes_[pos_] == cbor::kBreak) {
        ++pos_;
        return true;
    }
    return false;
}

std::uint8_t BodyScanner::next() {
    if (pos_ >= bytes_.size()) {
        malformed("unexpected end of input");
    }
    return bytes_[pos_++];
}

} // namespace tandrel::wire
