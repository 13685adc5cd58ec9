/*
 * Decodes CBOR items from a byte span by advancing one shared position, pos_. The integer, string,
 * container and key reads start with readUntaggedHead(), which peels tags off, and then check the
 * major type. Containers are only opened here: the caller reads the elements and, for an
 * indefinite length, asks atBreak() before each one. Broken input raises BodyReadError, except in
 * skipItem(), whose scanner raises WireException.
 */
#include "wire/CborReader.h"

#include "runtime/Text.h"
#include "wire/BodyReadError.h"
#include "wire/BodyScanner.h"
#include "wire/Cbor.h"

#include <limits>

namespace tandrel::wire {

void CborReader::expectEnd() const {
    if (pos_ != bytes_.size()) {
        throw BodyReadError("bytes left over after the body");
    }
}

std::uint8_t CborReader::peek() const {
    if (pos_ >= bytes_.size()) {
        throw BodyReadError("unexpected end of body");
    }
    return bytes_[pos_];
}

std::span<const std::uint8_t> CborReader::take(std::uint64_t count) {
    // Compared with what remains instead of adding to pos_, as a count near 2^64 would wrap the
    // sum. The result is a view into the input, not a copy.
    if (count > bytes_.size() - pos_) {
        throw BodyReadError("item runs past the end of the body");
    }
    const auto taken = bytes_.subspan(pos_, static_cast<std::size_t>(count));
    pos_ += static_cast<std::size_t>(count);
    return taken;
}

CborReader::Head CborReader::readHead() {
    const std::uint8_t initial = peek();
    ++pos_;
    const int major = cbor::majorOf(initial);
    const int info = cbor::infoOf(initial);
    if (info < 24) {
        return {major, false, static_cast<std::uint64_t>(info)};
    }
    // Tested before the range check below, as 31 is also above 27. The argument 0 says nothing
    // about the length here.
    if (info == cbor::kIndefinite) {
        return {major, true, 0};
    }
    if (info > 27) {
        throw BodyReadError("reserved additional information");
    }
    // Big-endian, in 1, 2, 4 or 8 bytes for info 24 to 27: the bytes 19 01 F4 have info 25, so two
    // bytes follow and give 0x01F4 = 500.
    std::uint64_t argument = 0;
    for (const std::uint8_t b : take(std::uint64_t{1} << (info - 24))) {
        argument = (argument << 8) | b;
    }
    return {major, false, argument};
}

CborReader::Head CborReader::readUntaggedHead() {
    // Each tag head takes at least one byte, so this ends within the input.
    for (;;) {
        const Head head = readHead();
        if (head.major != cbor::kTag) {
            return head;
        }
        if (head.indefinite) {
            throw BodyReadError("indefinite tag");
        }
    }
}

// Consumes the break byte, but leaves any other byte in place as the start of the next item.
bool CborReader::atBreak() {
    if (peek() == cbor::kBreak) {
        ++pos_;
        return true;
    }
    return false;
}

std::int32_t CborReader::readInt32() {
    const Head head = readUntaggedHead();
    if (head.indefinite || (head.major != cbor::kUnsigned && head.major != cbor::kNegative)) {
        throw BodyReadError("expected integer");
    }
    if (head.major == cbor::kUnsigned) {
        if (head.argument > std::numeric_limits<std::uint32_t>::max()) {
            throw BodyReadError("integer out of 32-bit range");
        }
        // Arguments above 2^31 - 1 keep their 32 bits and come out negative: 4294967295 gives -1.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(head.argument));
    }
    // -1 - argument must not fall below -2^31.
    if (head.argument > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        throw BodyReadError("integer out of 32-bit range");
    }
    return static_cast<std::int32_t>(-1 - static_cast<std::int64_t>(head.argument));
}

std::int64_t CborReader::readInt64() {
    const Head head = readUntaggedHead();
    if (head.indefinite || (head.major != cbor::kUnsigned && head.major != cbor::kNegative)) {
        throw BodyReadError("expected integer");
    }
    // In two's complement ~argument is -1 - argument, reached without signed arithmetic: argument
    // 499 gives -500.
    const std::uint64_t bits = head.major == cbor::kUnsigned ? head.argument : ~head.argument;
    return static_cast<std::int64_t>(bits);
}

// Fills one target: `bytes` when it is given, otherwise `text`, which must then not be null.
void CborReader::readStringInto(int major, const char* expected, std::vector<std::uint8_t>* bytes, std::string* text) {
    const auto append = [&](std::span<const std::uint8_t> chunk) {
        if (bytes != nullptr) {
            bytes->insert(bytes->end(), chunk.begin(), chunk.end());
        } else {
            // Each chunk is decoded on its own, as the scanner decodes a key's chunks.
            runtime::appendSanitizedUtf8(*text,
                                         std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()));
        }
    };
    const Head head = readUntaggedHead();
    if (head.major != major) {
        throw BodyReadError(expected);
    }
    if (!head.indefinite) {
        append(take(head.argument));
        return;
    }
    while (!atBreak()) {
        // Read with readHead(), so a tag in front of a chunk is refused, just like a nested
        // indefinite string or a chunk of the other string kind.
        const Head chunk = readHead();
        if (chunk.major != major || chunk.indefinite) {
            throw BodyReadError("invalid chunk in indefinite string");
        }
        append(take(chunk.argument));
    }
}

std::string CborReader::readText() {
    std::string text;
    readStringInto(cbor::kTextString, "expected text", nullptr, &text);
    return text;
}

std::vector<std::uint8_t> CborReader::readBytes() {
    std::vector<std::uint8_t> bytes;
    readStringInto(cbor::kByteString, "expected byte string", &bytes, nullptr);
    return bytes;
}

// Peels no tags and does not throw at the end of the input. On false nothing is consumed, so the
// caller can go on to read a value.
bool CborReader::readNull() {
    if (pos_ < bytes_.size() && bytes_[pos_] == cbor::kNull) {
        ++pos_;
        return true;
    }
    return false;
}

// An empty result means an indefinite length. For a map the number counts key/value pairs: the
// head A2 gives 2.
std::optional<std::uint64_t> CborReader::openContainer(int major, const char* expected) {
    const Head head = readUntaggedHead();
    if (head.major != major) {
        throw BodyReadError(expected);
    }
    if (head.indefinite) {
        return std::nullopt;
    }
    return head.argument;
}

std::optional<std::string> CborReader::readKey() {
    const std::size_t start = pos_;
    const Head head = readUntaggedHead();
    if (head.major == cbor::kTextString) {
        // Goes back to the start so that readText() meets the head again and handles tags and
        // chunked keys itself.
        pos_ = start;
        return readText();
    }
    if ((head.major == cbor::kUnsigned || head.major == cbor::kNegative) && !head.indefinite) {
        // The integer key is already consumed, so the entry's value is next.
        return std::nullopt;
    }
    throw BodyReadError("map key is neither text nor integer");
}

int CborReader::peekUntaggedMajor() {
    const std::size_t start = pos_;
    const int major = readUntaggedHead().major;
    // Puts the tags back as well, so the read that follows starts at the same item.
    pos_ = start;
    return major;
}

void CborReader::skipItem() {
    BodyScanner scanner(bytes_, pos_);
    scanner.scanItem(0, nullptr);
    // Reached only when the scan succeeded; a refused item leaves the position where it was.
    pos_ = scanner.position();
}

} // namespace tandrel::wire
