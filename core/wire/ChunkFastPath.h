#pragma once

#include "wire/Chunk.h"
#include "wire/LogicalFraming.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tandrel::wire {

// The chunk fast path. A Chunk is laid out from its pre-encoded keys, two short values and the
// raw payload behind a byte-string head, so the payload is copied once and never passes through
// the general writer or reader. The bytes are exactly those that the general writer produces
// for the same Chunk (same map head, keys in declaration order, shortest heads).

// The largest whole Chunk message, type byte included: the largest message a session carries.
constexpr std::size_t kMaxChunkMessage = LogicalFraming::kMaxMessage;

// The whole message, type byte included. Refuses a sourceKey that the text rule refuses and,
// with TOO_LARGE "chunk exceeds message limit", a message over kMaxChunkMessage. Nothing else
// is checked.
std::vector<std::uint8_t> encodeChunk(const Chunk& chunk);

// The same message written into `out`, replacing its contents and reusing its capacity, so a
// sender can keep one buffer for every chunk. `out` is unchanged when the chunk is refused.
void encodeChunk(const Chunk& chunk, std::vector<std::uint8_t>& out);

// The same message without its payload, for a sender that seals the payload straight from the
// chunk: `head` gets every byte before the payload and `tail` every byte after it, so head, the
// chunk's data and tail in a row are exactly what encodeChunk writes. Refuses what encodeChunk
// refuses.
void encodeChunkAround(const Chunk& chunk, std::vector<std::uint8_t>& head, std::vector<std::uint8_t>& tail);

// The Chunk of a message already checked by the codec (at least 2 bytes, type 7, a scanned
// body) when it has exactly the layout that encodeChunk writes (heads of any width and a
// negative index allowed); null otherwise, and the general reader takes it. Data and digest are
// copied once each out of the message. An index outside the 32-bit field range is raised as the
// reader's BodyReadError, not declined.
std::shared_ptr<const Chunk> decodeChunk(std::span<const std::uint8_t> message);

// The same for a message whose payload was received apart: `message` does not hold the bytes
// [at, at + payload.size()), `payload` does, and the chunk takes `payload` as its data without a
// copy. Declines, leaving `payload` as it was, unless the message has that layout with its
// payload exactly there.
std::shared_ptr<const Chunk> decodeChunk(std::span<const std::uint8_t> message, std::size_t at,
                                         std::vector<std::uint8_t>& payload);

// Where the payload of a chunk message of `length` bytes lies, as its offset and size, read from
// the message's first bytes alone: when they hold the layout encodeChunk writes up to and including
// the payload's head, and the payload fits the length. None otherwise.
std::optional<std::pair<std::size_t, std::size_t>> chunkPayloadAt(std::span<const std::uint8_t> first,
                                                                  std::size_t length);

} // namespace tandrel::wire
