#pragma once

#include "crypto/Blake2b256Stream.h"
#include "transfer/model/AssetReader.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

// What both senders do with every chunk: fill one reused buffer from the content, and compute the
// chunk's digest while the same bytes feed the whole item's digest.
namespace tandrel::transfer {

struct FilledChunk {
    std::int32_t size;
    // The content reported its end while this chunk was filled.
    bool ended;
};

// One buffer per item: 8 MiB, or the item's size (at least 1 byte) when that is smaller.
std::size_t chunkBufferLength(std::optional<std::int64_t> size) noexcept;

// Reads into `buffer` from its start until it is full or the content ends. A count other than -1
// outside 1 to the room left is ContentAccessException IO_ERROR "invalid source read count".
FilledChunk fillChunk(AssetReader& reader, std::span<std::uint8_t> buffer, const std::stop_token& stop);

// Closes a reader on the way out of a failure; a failure to close is attached to `failure`.
void closeAfterFailure(AssetReader& reader, const std::exception_ptr& failure) noexcept;

// Below this many bytes a chunk's work is done in line: handing it to another thread and waiting
// for it there costs more than the work itself.
constexpr std::size_t kBesideFrom = 1 << 20;

// The chunk's BLAKE2b-256 digest, computed on a thread of its own (in line for a chunk below
// kBesideFrom) while this thread feeds the same bytes into `whole`; returns once both are done.
// For the first chunk, while `whole` holds nothing yet, both come from one pass.
std::vector<std::uint8_t> digestWhileFeeding(std::span<const std::uint8_t> data, crypto::Blake2b256Stream& whole);

} // namespace tandrel::transfer
