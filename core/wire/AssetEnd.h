#pragma once

#include "wire/FieldTable.h"
#include "wire/Msg.h"
#include "wire/RecordValue.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tandrel::wire {

// The end of an item that was read whole: its size, its chunk count and the BLAKE2b-256 digest
// of all its bytes, the chunks left out included. Checks nothing; the streams do.
class AssetEnd final : public Msg, public EqualByFields<AssetEnd> {
public:
    static constexpr std::uint8_t kTypeCode = 0x08;

    AssetEnd(std::string sourceKey, std::int64_t totalSize, std::int32_t chunkCount, std::vector<std::uint8_t> digest)
        : sourceKey_(std::move(sourceKey)), totalSize_(totalSize), chunkCount_(chunkCount), digest_(std::move(digest)) {
    }

    const std::string& sourceKey() const noexcept { return sourceKey_; }
    std::int64_t totalSize() const noexcept { return totalSize_; }
    std::int32_t chunkCount() const noexcept { return chunkCount_; }
    const std::vector<std::uint8_t>& digest() const noexcept { return digest_; }
    std::uint8_t typeCode() const noexcept override { return kTypeCode; }

private:
    std::string sourceKey_;
    std::int64_t totalSize_;
    std::int32_t chunkCount_;
    std::vector<std::uint8_t> digest_;
};

template <>
inline constexpr auto kFields<AssetEnd> = fields(required<Text>("sourceKey", &AssetEnd::sourceKey),
                                                 required<Int64>("totalSize", &AssetEnd::totalSize),
                                                 required<Int32>("chunkCount", &AssetEnd::chunkCount),
                                                 required<Bytes>("digest", &AssetEnd::digest));

} // namespace tandrel::wire

template <> struct std::hash<tandrel::wire::AssetEnd> : tandrel::wire::FieldHash<tandrel::wire::AssetEnd> {};
