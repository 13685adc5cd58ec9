/*
 * Fixes how a bitmap of held chunks maps bits to chunk indexes, when it fits an asset, and how a
 * byte size turns into the chunk count used for that check.
 */
#include "wire/ResumeBitmap.h"

#include "wire/Chunk.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tandrel::wire {
namespace {

TEST(ResumeBitmap, ReadsChunksLeastSignificantBitFirst) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bitmap;
        std::vector<std::int64_t> held; // every held chunk below 24
        std::optional<std::int64_t> highest;
        bool trimmed;
    };
    // Chunk i is bit i % 8 of byte i / 8. In {0x80, 0x00, 0x81}, bit 7 of byte 0 is chunk 7, and
    // bits 0 and 7 of byte 2 are chunks 16 and 23. Trimmed means no zero byte at the end, so no
    // bytes at all count as trimmed.
    const std::vector<Row> rows = {
        {"empty", {}, {}, std::nullopt, true},           {"0x05", {0x05}, {0, 2}, 2, true},
        {"chunk 8 alone", {0x00, 0x01}, {8}, 8, true},   {"trailing zero", {0x05, 0x00}, {0, 2}, 2, false},
        {"only zeros", {0x00}, {}, std::nullopt, false}, {"top bits", {0x80, 0x00, 0x81}, {7, 16, 23}, 23, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::int64_t> held;
        // Starts at -1 and runs past the end of the short bitmaps: holds must answer false there.
        for (std::int64_t i = -1; i < 24; ++i) {
            if (ResumeBitmap::holds(row.bitmap, i)) {
                held.push_back(i);
            }
        }
        EXPECT_EQ(held, row.held);
        EXPECT_EQ(ResumeBitmap::highestHeld(row.bitmap), row.highest);
        EXPECT_EQ(ResumeBitmap::isTrimmed(row.bitmap), row.trimmed);
    }
}

TEST(ResumeBitmap, FitsAnAssetOnlyWhenEveryHeldChunkLiesBelowItsCount) {
    const std::vector<std::uint8_t> bitmap{0x05};
    EXPECT_TRUE(ResumeBitmap::fits(bitmap, 3));
    EXPECT_FALSE(ResumeBitmap::fits(bitmap, 2));
    EXPECT_TRUE(ResumeBitmap::fits({}, 0));
    EXPECT_FALSE(ResumeBitmap::fits(std::vector<std::uint8_t>{0x01}, Chunk::countFor(0)));
    EXPECT_TRUE(ResumeBitmap::fits(std::vector<std::uint8_t>{0x03}, Chunk::countFor(Chunk::kSize + 1)));
}

TEST(ResumeBitmap, CountsChunksOfEightMebibytes) {
    EXPECT_EQ(Chunk::countFor(0), 0);
    EXPECT_EQ(Chunk::countFor(1), 1);
    EXPECT_EQ(Chunk::countFor(8'388'608), 1);
    EXPECT_EQ(Chunk::countFor(8'388'609), 2);
    // The first factor is widened because the product does not fit in 32 bits.
    EXPECT_EQ(Chunk::countFor(std::int64_t{2'147'483'647} * 8'388'608), 2'147'483'647);
}

} // namespace
} // namespace tandrel::wire
