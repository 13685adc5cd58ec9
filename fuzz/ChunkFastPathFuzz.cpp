// The chunk fast path against the general reader, on scanned Chunk bodies: whatever the fast
// path takes, the general reader reads to an equal Chunk; what it declines, the general reader
// still decides; and a Chunk the fast path wrote reads back equal through both.
#include "FuzzCheck.h"
#include "wire/BodyReadError.h"
#include "wire/BodyScanner.h"
#include "wire/CborReader.h"
#include "wire/Chunk.h"
#include "wire/ChunkFastPath.h"
#include "wire/FieldTable.h"
#include "wire/WireException.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

using tandrel::wire::BodyReadError;
using tandrel::wire::Chunk;
using tandrel::wire::WireException;

namespace {

// The general reader's Chunk, or none when it refuses.
std::optional<Chunk> readGenerally(std::span<const std::uint8_t> message) {
    try {
        tandrel::wire::CborReader in(message, 1);
        Chunk chunk = tandrel::wire::readRecord<Chunk>(in);
        in.expectEnd();
        return chunk;
    } catch (const tandrel::runtime::Failure&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The input is the body; the type byte is the fast path's precondition.
    std::vector<std::uint8_t> message{Chunk::kTypeCode};
    message.insert(message.end(), data, data + size);
    if (message.size() < 2) {
        return 0;
    }
    try {
        tandrel::wire::BodyScanner(message, 1).scanItem(0, &tandrel::wire::recordGuide<Chunk>());
    } catch (const WireException&) {
        return 0;
    }

    std::shared_ptr<const Chunk> fast;
    try {
        fast = tandrel::wire::decodeChunk(message);
    } catch (const BodyReadError&) {
        tandrel::fuzz::require(!readGenerally(message).has_value(),
                               "an index the fast path refuses is refused by the general reader");
        return 0;
    } catch (const tandrel::runtime::Failure& other) {
        tandrel::fuzz::unexpected("decodeChunk", other);
    }
    const std::optional<Chunk> general = readGenerally(message);
    if (fast == nullptr) {
        return 0;
    }
    tandrel::fuzz::require(general.has_value(), "the general reader reads what the fast path reads");
    tandrel::fuzz::require(*fast == *general, "both readers give the same Chunk");

    try {
        const std::vector<std::uint8_t> written = tandrel::wire::encodeChunk(*fast);
        const auto reread = tandrel::wire::decodeChunk(written);
        tandrel::fuzz::require(reread != nullptr && *reread == *fast, "a written Chunk takes the fast path back");
        const std::optional<Chunk> rereadGenerally = readGenerally(written);
        tandrel::fuzz::require(rereadGenerally.has_value() && *rereadGenerally == *fast,
                               "a written Chunk reads back through the general reader");
    } catch (const tandrel::runtime::Failure& failure) {
        tandrel::fuzz::unexpected("writing an accepted Chunk", failure);
    }
    return 0;
}
