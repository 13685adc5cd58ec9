#pragma once

#include "wire/FieldTable.h"
#include "wire/Msg.h"
#include "wire/RecordValue.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tandrel::wire {

// One numbered slice of an item with the BLAKE2b-256 digest of its data. The record checks
// nothing (what a chunk must hold is the streams' rule) and keeps the arrays it is given: pass
// them by move. Written and read by the chunk fast path (wire/ChunkFastPath.h).
class Chunk final : public Msg, public EqualByFields<Chunk> {
public:
    static constexpr std::uint8_t kTypeCode = 0x07;
    // Every chunk of an item but the last holds exactly this many bytes; chunk i starts at i * kSize.
    static constexpr std::int64_t kSize = 8'388'608;

    Chunk(std::string sourceKey, std::int32_t index, std::vector<std::uint8_t> data, std::vector<std::uint8_t> digest)
        : sourceKey_(std::move(sourceKey)), index_(index), data_(std::move(data)), digest_(std::move(digest)) {}

    // The number of chunks of an item of totalSize bytes (0 or more): 0 for an empty item.
    static constexpr std::int64_t countFor(std::int64_t totalSize) noexcept {
        return totalSize == 0 ? 0 : (totalSize - 1) / kSize + 1;
    }

    const std::string& sourceKey() const noexcept { return sourceKey_; }
    std::int32_t index() const noexcept { return index_; }
    const std::vector<std::uint8_t>& data() const noexcept { return data_; }
    const std::vector<std::uint8_t>& digest() const noexcept { return digest_; }
    // Gives up the data's storage: a sender reads its next chunk into it instead of a fresh one.
    std::vector<std::uint8_t> takeData() && noexcept { return std::move(data_); }
    std::uint8_t typeCode() const noexcept override { return kTypeCode; }

private:
    std::string sourceKey_;
    std::int32_t index_;
    std::vector<std::uint8_t> data_;
    std::vector<std::uint8_t> digest_;
};

template <>
inline constexpr auto
    kFields<Chunk> = fields(required<Text>("sourceKey", &Chunk::sourceKey), required<Int32>("index", &Chunk::index),
                            required<Bytes>("data", &Chunk::data), required<Bytes>("digest", &Chunk::digest));

} // namespace tandrel::wire

template <> struct std::hash<tandrel::wire::Chunk> : tandrel::wire::FieldHash<tandrel::wire::Chunk> {};
