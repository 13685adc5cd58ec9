#pragma once

#include "wire/FieldTable.h"
#include "wire/RecordValue.h"

#include <cstdint>
#include <string>

namespace tandrel::wire {

// One chunk of an entry that the receiving device holds intact: its index (0 to 2^31 - 2), its
// size (1 to 8 MiB) and the lowercase hex BLAKE2b-256 digest of its bytes. Refuses a bad index
// or size with "invalid checkpoint range" (checked first) and a bad digest text with "invalid
// checkpoint hash".
class TransferChunkCheckpoint {
public:
    TransferChunkCheckpoint(std::int32_t index, std::int32_t size, std::string digest);

    std::int32_t index() const noexcept { return index_; }
    std::int32_t size() const noexcept { return size_; }
    const std::string& digest() const noexcept { return digest_; }

    bool operator==(const TransferChunkCheckpoint&) const = default;

private:
    std::int32_t index_;
    std::int32_t size_;
    std::string digest_;
};

template <>
inline constexpr auto
    kFields<TransferChunkCheckpoint> = fields(required<Int32>("index", &TransferChunkCheckpoint::index),
                                              required<Int32>("size", &TransferChunkCheckpoint::size),
                                              required<Text>("digest", &TransferChunkCheckpoint::digest));

} // namespace tandrel::wire

template <>
struct std::hash<tandrel::wire::TransferChunkCheckpoint>
    : tandrel::wire::FieldHash<tandrel::wire::TransferChunkCheckpoint> {};
