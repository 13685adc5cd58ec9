#include "wire/ChunkFastPath.h"

#include "wire/Cbor.h"
#include "wire/CborReader.h"
#include "wire/CborWriter.h"
#include "wire/WireException.h"
#include "wire/WireStringSerializer.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace tandrel::wire {

namespace {

constexpr std::uint8_t kMapOfFour = 0xA4;

// The four keys of a Chunk body in declaration order, each already a CBOR text string.
constexpr std::array<std::uint8_t, 10> kSourceKeyKey = {0x69, 's', 'o', 'u', 'r', 'c', 'e', 'K', 'e', 'y'};
constexpr std::array<std::uint8_t, 6> kIndexKey = {0x65, 'i', 'n', 'd', 'e', 'x'};
constexpr std::array<std::uint8_t, 5> kDataKey = {0x64, 'd', 'a', 't', 'a'};
constexpr std::array<std::uint8_t, 7> kDigestKey = {0x66, 'd', 'i', 'g', 'e', 's', 't'};

// The length of the shortest head for an argument.
constexpr std::size_t headLength(std::uint64_t argument) noexcept {
    if (argument < 24) {
        return 1;
    }
    if (argument <= 0xFF) {
        return 2;
    }
    if (argument <= 0xFFFF) {
        return 3;
    }
    return argument <= 0xFFFF'FFFF ? 5 : 9;
}

constexpr std::size_t integerLength(std::int64_t value) noexcept {
    return headLength(value >= 0 ? static_cast<std::uint64_t>(value) : ~static_cast<std::uint64_t>(value));
}

void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The location of one value inside the message: its initial byte, the end of its head and its end.
struct EncodedField {
    std::size_t start;
    std::size_t content;
    std::size_t end;
};

// Walks the one layout that encodeChunk writes; every step either moves on or declines.
class LayoutCursor {
public:
    explicit LayoutCursor(std::span<const std::uint8_t> message) noexcept : message_(message) {}

    bool matchKey(std::span<const std::uint8_t> key) noexcept {
        if (remaining() < key.size() || !std::equal(key.begin(), key.end(), message_.begin() + pos_)) {
            return false;
        }
        pos_ += key.size();
        return true;
    }

    // A value of one of the expected major types with a definite head; strings must fit.
    std::optional<EncodedField> field(int major, int otherMajor) noexcept {
        const std::size_t start = pos_;
        int found = 0;
        const auto argument = definiteHead(major, otherMajor, found);
        if (!argument) {
            return std::nullopt;
        }
        const std::size_t content = pos_;
        if (found == cbor::kByteString || found == cbor::kTextString) {
            if (*argument > remaining()) {
                return std::nullopt;
            }
            pos_ += static_cast<std::size_t>(*argument);
        }
        return EncodedField{start, content, pos_};
    }

    // Only the definite head of a string of `major`: where its content begins and how long it is,
    // whether or not the content is there.
    std::optional<std::pair<std::size_t, std::size_t>> head(int major) noexcept {
        int found = 0;
        const auto argument = definiteHead(major, major, found);
        if (!argument || *argument > std::numeric_limits<std::size_t>::max()) {
            return std::nullopt;
        }
        return std::pair<std::size_t, std::size_t>(pos_, static_cast<std::size_t>(*argument));
    }

    bool atEnd() const noexcept { return pos_ == message_.size(); }

private:
    std::size_t remaining() const noexcept { return message_.size() - pos_; }

    // The argument of a definite head of one of the two major types, moving past the head.
    std::optional<std::uint64_t> definiteHead(int major, int otherMajor, int& found) noexcept {
        if (remaining() == 0) {
            return std::nullopt;
        }
        const std::uint8_t initial = message_[pos_++];
        found = cbor::majorOf(initial);
        const int info = cbor::infoOf(initial);
        if ((found != major && found != otherMajor) || info > 27) {
            return std::nullopt;
        }
        std::uint64_t argument = static_cast<std::uint64_t>(info);
        if (info >= 24) {
            const std::size_t width = std::size_t{1} << (info - 24);
            if (remaining() < width) {
                return std::nullopt;
            }
            argument = 0;
            for (std::size_t i = 0; i < width; ++i) {
                argument = (argument << 8) | message_[pos_++];
            }
        }
        return argument;
    }

    std::span<const std::uint8_t> message_;
    std::size_t pos_ = 2;
};

} // namespace

namespace {

// The whole message's length, once the chunk has passed what encodeChunk checks.
std::uint64_t checkedLength(const Chunk& chunk) {
    const std::string& sourceKey = chunk.sourceKey();
    WireStringSerializer::check(sourceKey);
    const std::uint64_t total = 2 + kSourceKeyKey.size() + headLength(sourceKey.size()) + sourceKey.size() +
                                kIndexKey.size() + integerLength(chunk.index()) + kDataKey.size() +
                                headLength(chunk.data().size()) + chunk.data().size() + kDigestKey.size() +
                                headLength(chunk.digest().size()) + chunk.digest().size();
    if (total > kMaxChunkMessage) {
        throw WireException(ErrorCode::TOO_LARGE, "chunk exceeds message limit");
    }
    return total;
}

// Everything before the payload, up to and including the payload's byte-string head.
void writeHead(const Chunk& chunk, std::vector<std::uint8_t>& out) {
    CborWriter writer(out);
    out.push_back(Chunk::kTypeCode);
    out.push_back(kMapOfFour);
    append(out, kSourceKeyKey);
    writer.text(chunk.sourceKey());
    append(out, kIndexKey);
    writer.integer(chunk.index());
    append(out, kDataKey);
    writer.head(cbor::kByteString, chunk.data().size());
}

void writeTail(const Chunk& chunk, std::vector<std::uint8_t>& out) {
    CborWriter writer(out);
    append(out, kDigestKey);
    writer.bytes(chunk.digest());
}

} // namespace

void encodeChunk(const Chunk& chunk, std::vector<std::uint8_t>& out) {
    const auto total = checkedLength(chunk);
    // Reserve before clearing: a failed allocation leaves `out` as it was. Nothing below allocates.
    out.reserve(static_cast<std::size_t>(total));
    out.clear();
    writeHead(chunk, out);
    append(out, chunk.data());
    writeTail(chunk, out);
}

void encodeChunkAround(const Chunk& chunk, std::vector<std::uint8_t>& head, std::vector<std::uint8_t>& tail) {
    checkedLength(chunk);
    head.clear();
    tail.clear();
    writeHead(chunk, head);
    writeTail(chunk, tail);
}

std::vector<std::uint8_t> encodeChunk(const Chunk& chunk) {
    std::vector<std::uint8_t> out;
    encodeChunk(chunk, out);
    return out;
}

namespace {

struct ChunkLayout {
    EncodedField sourceKey;
    EncodedField index;
    EncodedField data;
    EncodedField digest;
};

// The four fields of a message laid out exactly as encodeChunk writes it; none otherwise.
std::optional<ChunkLayout> layoutOf(std::span<const std::uint8_t> message) {
    if (message.size() < 2 || message[1] != kMapOfFour) {
        return std::nullopt;
    }
    LayoutCursor cursor(message);
    std::optional<EncodedField> sourceKey;
    std::optional<EncodedField> index;
    std::optional<EncodedField> data;
    std::optional<EncodedField> digest;
    const bool laidOut =
        cursor.matchKey(kSourceKeyKey) && (sourceKey = cursor.field(cbor::kTextString, cbor::kTextString)) &&
        cursor.matchKey(kIndexKey) && (index = cursor.field(cbor::kUnsigned, cbor::kNegative)) &&
        cursor.matchKey(kDataKey) && (data = cursor.field(cbor::kByteString, cbor::kByteString)) &&
        cursor.matchKey(kDigestKey) && (digest = cursor.field(cbor::kByteString, cbor::kByteString)) && cursor.atEnd();
    if (!laidOut) {
        return std::nullopt;
    }
    return ChunkLayout{*sourceKey, *index, *data, *digest};
}

std::shared_ptr<const Chunk> chunkOf(std::span<const std::uint8_t> message, const ChunkLayout& layout,
                                     std::vector<std::uint8_t> data) {
    // The two short values go through the general reader's own rules, so both paths read them alike.
    const auto valueReader = [&](const EncodedField& field) {
        return CborReader(message.first(field.end), field.start);
    };
    std::vector<std::uint8_t> digest(message.begin() + static_cast<std::ptrdiff_t>(layout.digest.content),
                                     message.begin() + static_cast<std::ptrdiff_t>(layout.digest.end));
    return std::make_shared<const Chunk>(valueReader(layout.sourceKey).readText(),
                                         valueReader(layout.index).readInt32(), std::move(data), std::move(digest));
}

} // namespace

std::shared_ptr<const Chunk> decodeChunk(std::span<const std::uint8_t> message) {
    const auto layout = layoutOf(message);
    if (!layout) {
        return nullptr;
    }
    return chunkOf(message, *layout,
                   std::vector<std::uint8_t>(message.begin() + static_cast<std::ptrdiff_t>(layout->data.content),
                                             message.begin() + static_cast<std::ptrdiff_t>(layout->data.end)));
}

std::shared_ptr<const Chunk> decodeChunk(std::span<const std::uint8_t> message, std::size_t at,
                                         std::vector<std::uint8_t>& payload) {
    const auto layout = layoutOf(message);
    if (!layout || layout->data.content != at || layout->data.end - layout->data.content != payload.size()) {
        return nullptr;
    }
    return chunkOf(message, *layout, std::move(payload));
}

std::optional<std::pair<std::size_t, std::size_t>> chunkPayloadAt(std::span<const std::uint8_t> first,
                                                                  std::size_t length) {
    if (first.size() < 2 || first[0] != Chunk::kTypeCode || first[1] != kMapOfFour || first.size() > length) {
        return std::nullopt;
    }
    LayoutCursor cursor(first);
    const bool laidOut = cursor.matchKey(kSourceKeyKey) && cursor.field(cbor::kTextString, cbor::kTextString) &&
                         cursor.matchKey(kIndexKey) && cursor.field(cbor::kUnsigned, cbor::kNegative) &&
                         cursor.matchKey(kDataKey);
    if (!laidOut) {
        return std::nullopt;
    }
    const auto head = cursor.head(cbor::kByteString);
    if (!head || head->second > length - head->first) {
        return std::nullopt;
    }
    return head;
}

} // namespace tandrel::wire
