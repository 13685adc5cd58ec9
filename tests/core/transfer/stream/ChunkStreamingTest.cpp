// A chunk's digest and the item's running digest: each chunk gets its own BLAKE2b-256 and the item
// gets the one of all its bytes, whether a chunk is hashed in line or beside, first or later.
#include "core/transfer/MemoryContent.h"

#include "crypto/Blake2b.h"
#include "transfer/stream/ChunkStreaming.h"

#include <gtest/gtest.h>

namespace tandrel::transfer::test {
namespace {

TEST(ChunkStreaming, EveryChunkHasItsOwnDigestAndTheItemThatOfAll) {
    struct Row {
        const char* name;
        std::vector<std::size_t> chunks;
    };
    const Row rows[] = {
        {"one small chunk", {10}},
        {"small chunks", {100, 100, 7}},
        {"a large first chunk, then a small one", {kBesideFrom, 5}},
        {"a small first chunk, then a large one", {5, kBesideFrom + 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        crypto::Blake2b256Stream whole;
        std::vector<std::uint8_t> all;
        for (std::size_t i = 0; i < row.chunks.size(); ++i) {
            const auto chunk = pattern(row.chunks[i], static_cast<std::uint8_t>(i + 1));
            EXPECT_EQ(digestWhileFeeding(chunk, whole), crypto::Blake2b::hash256(chunk)) << "chunk " << i;
            all.insert(all.end(), chunk.begin(), chunk.end());
        }
        EXPECT_EQ(whole.finish(), crypto::Blake2b::hash256(all));
    }
}

} // namespace
} // namespace tandrel::transfer::test
