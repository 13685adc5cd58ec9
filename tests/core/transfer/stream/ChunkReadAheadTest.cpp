// Reading one chunk ahead: the chunks come out whole and in order whatever storage they were read
// into, the reader never sees two reads at once, a read's failure comes out where its chunk would
// have, and nothing is still reading once the read-ahead is gone.
#include "core/transfer/MemoryContent.h"

#include "transfer/model/ContentAccessException.h"
#include "transfer/stream/ChunkReadAhead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace tandrel::transfer::test {
namespace {

// Hands out `bytes` in reads of at most `step` bytes, slowly enough for reads to overlap if the
// read-ahead let them; counts overlaps and can fail one read.
class SlowReader final : public AssetReader {
public:
    SlowReader(std::vector<std::uint8_t> bytes, std::size_t step, std::optional<int> failingRead = std::nullopt)
        : bytes_(std::move(bytes)), step_(step), failingRead_(failingRead) {}

    std::int32_t read(std::span<std::uint8_t> buffer, std::int32_t offset, std::int32_t length,
                      std::stop_token) override {
        if (reading_.exchange(true)) {
            overlapped_ = true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const int call = calls_++;
        std::int32_t n = -1;
        if (failingRead_ && call == *failingRead_) {
            reading_ = false;
            throw ContentAccessException(ContentAccessFailure::IO_ERROR, "read failed");
        }
        if (position_ < bytes_.size()) {
            n = static_cast<std::int32_t>(
                std::min({bytes_.size() - position_, step_, static_cast<std::size_t>(length)}));
            std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), n, buffer.begin() + offset);
            position_ += static_cast<std::size_t>(n);
        }
        reading_ = false;
        return n;
    }
    void close() override {}

    bool overlapped() const { return overlapped_; }
    bool reading() const { return reading_; }
    int calls() const { return calls_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t step_;
    std::optional<int> failingRead_;
    std::size_t position_ = 0;
    std::atomic<bool> reading_{false};
    std::atomic<bool> overlapped_{false};
    std::atomic<int> calls_{0};
};

TEST(ChunkReadAhead, ChunksComeOutWholeAndInOrderWhateverStorageTheyWereReadInto) {
    constexpr std::size_t kLength = 1000;
    struct Case {
        const char* name;
        std::size_t size;
        bool ahead;
        bool firstReadBefore = false; // as for an entry opened ahead
    };
    const Case cases[] = {
        {"empty content", 0, true},
        {"one byte", 1, true},
        {"exactly one chunk", kLength, true},
        {"one byte over a chunk", kLength + 1, true},
        {"several chunks, the last short", 3 * kLength + 17, true},
        {"several whole chunks", 4 * kLength, true},
        {"several chunks read in line", 3 * kLength + 17, false},
        {"the first chunk read before, one chunk", kLength, true, true},
        {"the first chunk read before, several", 3 * kLength + 17, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto content = pattern(c.size, 7);
        SlowReader reader(content, 300);
        std::vector<std::uint8_t> joined;
        int chunks = 0;
        {
            std::optional<ChunkReadAhead::Read> first;
            if (c.firstReadBefore) {
                first = ChunkReadAhead::read(reader, kLength, {}, {});
            }
            ChunkReadAhead reading(reader, kLength, c.ahead, {}, std::move(first));
            // Storage that held other bytes, longer and shorter than a chunk, goes round again.
            reading.recycle(std::vector<std::uint8_t>(kLength, 0xEE));
            reading.recycle(std::vector<std::uint8_t>(5, 0xDD));
            for (int guard = 0; guard < 100; ++guard) {
                auto [data, filled] = reading.next();
                ASSERT_EQ(data.size(), static_cast<std::size_t>(filled.size));
                if (filled.size == 0) {
                    break;
                }
                ++chunks;
                joined.insert(joined.end(), data.begin(), data.end());
                const bool lastChunk = joined.size() == content.size();
                if (!lastChunk) {
                    EXPECT_EQ(data.size(), kLength);
                }
                reading.recycle(std::move(data));
                if (filled.ended) {
                    break;
                }
            }
        }
        EXPECT_EQ(joined, content);
        EXPECT_EQ(chunks, static_cast<int>((c.size + kLength - 1) / kLength));
        EXPECT_FALSE(reader.overlapped());
    }
}

TEST(ChunkReadAhead, AFailedReadComesOutOfTheNextThatWouldHaveReturnedItsChunk) {
    constexpr std::size_t kLength = 1000;
    const auto content = pattern(3 * kLength, 3);
    // Reads of 500 bytes: calls 0 and 1 fill the first chunk, call 2 fails within the second.
    SlowReader reader(content, 500, 2);
    ChunkReadAhead reading(reader, kLength, true, {});
    const auto first = reading.next();
    EXPECT_EQ(first.data, std::vector<std::uint8_t>(content.begin(), content.begin() + kLength));
    try {
        reading.next();
        FAIL() << "the failed read was not reported";
    } catch (const ContentAccessException& failure) {
        EXPECT_EQ(failure.reason(), ContentAccessFailure::IO_ERROR);
    }
}

TEST(ChunkReadAhead, NothingIsStillReadingOnceItIsGone) {
    constexpr std::size_t kLength = 50'000;
    const auto content = pattern(3 * kLength, 5);
    // 100-byte reads of 200 us each: the read under way takes about 0.1 s.
    SlowReader reader(content, 100);
    {
        ChunkReadAhead reading(reader, kLength, true, {});
        EXPECT_EQ(reading.next().data.size(), kLength);
        // The second chunk is being read; it is never taken.
    }
    EXPECT_FALSE(reader.reading());
    const int calls = reader.calls();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(reader.calls(), calls);
}

} // namespace
} // namespace tandrel::transfer::test
