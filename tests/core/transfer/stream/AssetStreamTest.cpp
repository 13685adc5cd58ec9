// The older asset-stream sender against a scripted computer: offer, decisions with a resume
// bitmap, the missing chunks, verdicts, Bye.
#include "core/transfer/MemoryContent.h"
#include "core/transfer/ScriptedLink.h"

#include "crypto/Blake2b.h"
#include "transfer/stream/ChunkBitmap.h"
#include "transfer/stream/DataPhase.h"
#include "transfer/stream/ProtocolViolation.h"
#include "transfer/stream/Sender.h"
#include "wire/AssetAbort.h"
#include "wire/AssetEnd.h"
#include "wire/AssetResult.h"
#include "wire/Bye.h"
#include "wire/Chunk.h"
#include "wire/Error.h"
#include "wire/Offer.h"
#include "wire/OfferReply.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace tandrel::transfer::test {
namespace {

using wire::AssetStatus;
using wire::Decision;
using wire::DecisionKind;

// Assets in memory, keyed by source key.
class MemoryAssets final : public AssetSource {
public:
    void add(wire::AssetMeta meta, std::vector<std::uint8_t> bytes) {
        // The bytes are stored first because the key is read from meta, which the next line moves
        // away.
        content_.put(meta.sourceKey(), std::move(bytes));
        assets_.push_back(std::move(meta));
    }
    // The asset is listed like the others, so it appears in the offer; its failure shows only once
    // the computer asks for it.
    void failing(wire::AssetMeta meta) {
        content_.put(meta.sourceKey(), MemoryContent::Item({}, std::nullopt, ContentAccessFailure::IO_ERROR));
        assets_.push_back(std::move(meta));
    }
    // Assets are listed in the order they were added, which the replies below must follow.
    std::vector<wire::AssetMeta> list(std::stop_token) override { return assets_; }
    std::unique_ptr<AssetReader> open(const wire::AssetMeta& asset, std::stop_token stop) override {
        return content_.open(ContentReference(asset.sourceKey()), stop);
    }

private:
    MemoryContent content_;
    std::vector<wire::AssetMeta> assets_;
};

wire::AssetMeta meta(std::string key, std::optional<std::int64_t> size) {
    return wire::AssetMeta(key, key + ".jpg", size, 1'700'000'000'000, std::nullopt);
}

// The sender runs on its own thread while the test plays the computer at the far end of the link,
// because each side blocks waiting for the other's messages.
class AssetStreamTest : public ::testing::Test {
protected:
    void start() {
        sending_ = std::jthread([this] {
            try {
                stats_ = Sender::send(*link_.local, assets_, [this](const SendProgress& progress) {
                    std::lock_guard lock(mutex_);
                    progress_.push_back(progress);
                });
            } catch (...) {
                // An exception that escaped the thread's function would end the whole program, so
                // it is kept for the test to inspect after joining.
                failure_ = std::current_exception();
            }
        });
    }

    // Reads chunks until the asset's end or abort; the indices of the chunks read.
    std::vector<std::int32_t> chunksUntilEnd(std::shared_ptr<const wire::AssetEnd>* end = nullptr) {
        // Returns the chunk indices in arrival order and takes the message that ends the asset off
        // the link as well.
        std::vector<std::int32_t> indices;
        // The limit ends the loop if chunks never stop coming.
        for (int guard = 0; guard < 100; ++guard) {
            const auto message = link_.remote->receive();
            if (const auto* chunk = dynamic_cast<const wire::Chunk*>(message.get())) {
                // Each chunk carries the hash of its own data, apart from the whole-file digest in
                // the asset's end.
                EXPECT_EQ(chunk->digest(), crypto::Blake2b::hash256(chunk->data()));
                indices.push_back(chunk->index());
                continue;
            }
            // The cast gives null for anything but an AssetEnd, such as an abort, so callers check
            // the pointer before using it.
            if (end != nullptr) {
                *end = std::dynamic_pointer_cast<const wire::AssetEnd>(message);
            }
            break;
        }
        return indices;
    }

    std::vector<SendProgress> progress() {
        std::lock_guard lock(mutex_);
        return progress_;
    }

    ScriptedLink link_;
    MemoryAssets assets_;
    std::mutex mutex_;
    std::vector<SendProgress> progress_;
    std::optional<TransferStats> stats_;
    std::exception_ptr failure_;
    // Declared last so that it is destroyed first: its destructor joins the thread while the link,
    // the assets and the results it uses still exist.
    std::jthread sending_;
};

TEST_F(AssetStreamTest, SendsOnlyWhatTheComputerLacksAndCountsEveryVerdict) {
    // The chunks are 0 and 1 at full size and 2 with the remaining 10 bytes.
    const auto large = pattern(2 * kChunkSize + 10, 1); // three chunks, size unknown to the offer
    const auto small = pattern(100, 2);
    assets_.add(meta("resumed", std::nullopt), large);
    assets_.add(meta("new", 100), small);
    assets_.add(meta("held", 50), pattern(50, 3));
    assets_.add(meta("full", 30), pattern(30, 4));
    assets_.failing(meta("broken", 10));
    start();

    const auto offer = link_.expect<wire::Offer>();
    ASSERT_EQ(offer->batch().size(), 5u);
    // The decisions follow the order of the offer. The bitmap 0x05 is binary 101, so bits 0 and 2
    // mark the chunks the computer already has.
    link_.remote->send(
        wire::OfferReply({Decision("resumed", DecisionKind::RESUME, std::vector<std::uint8_t>{0x05}),
                          Decision("new", DecisionKind::NEW), Decision("held", DecisionKind::SKIP),
                          Decision("full", DecisionKind::REJECT_NO_SPACE), Decision("broken", DecisionKind::NEW)}));

    // Chunks 0 and 2 are held: only chunk 1 travels, but the end covers all three.
    std::shared_ptr<const wire::AssetEnd> end;
    EXPECT_EQ(chunksUntilEnd(&end), std::vector<std::int32_t>{1});
    ASSERT_TRUE(end);
    // Size, chunk count and digest describe the whole file, so the sender must also read the
    // chunks it does not send.
    EXPECT_EQ(*end, wire::AssetEnd("resumed", 2 * kChunkSize + 10, 3, crypto::Blake2b::hash256(large)));
    link_.remote->send(wire::AssetResult("resumed", AssetStatus::VERIFIED));

    // A first CORRUPT verdict streams the asset once more.
    EXPECT_EQ(chunksUntilEnd(&end), std::vector<std::int32_t>{0});
    link_.remote->send(wire::AssetResult("new", AssetStatus::CORRUPT));
    EXPECT_EQ(chunksUntilEnd(&end), std::vector<std::int32_t>{0});
    ASSERT_TRUE(end);
    EXPECT_EQ(end->digest(), crypto::Blake2b::hash256(small));
    link_.remote->send(wire::AssetResult("new", AssetStatus::VERIFIED));

    // A source that fails aborts only its asset.
    EXPECT_TRUE(link_.expect<wire::AssetAbort>());
    link_.remote->send(wire::AssetResult("broken", AssetStatus::IO_ERROR));
    EXPECT_TRUE(link_.expect<wire::Bye>());
    // Joining comes before stats_ and failure_ are read, since the sending thread writes both
    // without the lock.
    sending_.join();

    ASSERT_FALSE(failure_) << runtime::typeNameOf(failure_);
    // Two assets were sent (resumed, new), one skipped (held) and two failed (full, broken). The
    // bytes count what travelled: one full chunk of the resumed asset, plus 100 bytes twice
    // because the new asset was streamed again.
    EXPECT_EQ(stats_, TransferStats(2, 1, 2, kChunkSize + 200));
    const auto snapshots = progress();
    ASSERT_FALSE(snapshots.empty());
    EXPECT_EQ(snapshots.front(), SendProgress(5, std::nullopt, TransferStats(0, 0, 0, 0), std::nullopt, 0, false));
    // Processed counts every finished asset whatever its outcome, so the skipped and failed ones
    // are included.
    EXPECT_EQ(snapshots.back().processed(), 5);
    EXPECT_FALSE(snapshots.back().asset());
    // Every chunk read, skipped or sent, is reported; the one awaiting its verdict says so.
    const auto verifying =
        std::find_if(snapshots.begin(), snapshots.end(), [](const auto& p) { return p.verifying(); });
    ASSERT_NE(verifying, snapshots.end());
    // The first asset awaiting a verdict is the resumed one. All of it has been read, but only
    // chunk 1 was sent, so the two counters differ by the chunks already held.
    EXPECT_EQ(verifying->readBytes(), 2 * kChunkSize + 10);
    EXPECT_EQ(verifying->stats().bytes(), kChunkSize);
}

TEST_F(AssetStreamTest, ADecisionThatDoesNotFitTheOfferEndsTheSendWithProtocolError) {
    struct Row {
        const char* name;
        std::vector<Decision> reply;
        const char* message;
    };
    // Decisions are matched to the offer by position, so the right keys in the wrong order fail.
    // An asset of 100 bytes has only chunk 0, so 0x02, which marks chunk 1, goes too far. A bitmap
    // must not end in a zero byte, and with NEW even an empty one is refused, because its presence
    // alone is wrong.
    const Row rows[] = {
        {"keys in another order",
         {Decision("b", DecisionKind::NEW), Decision("a", DecisionKind::NEW)},
         "offer reply does not match the offer"},
        {"resume without a bitmap",
         {Decision("a", DecisionKind::RESUME), Decision("b", DecisionKind::NEW)},
         "invalid resume bitmap"},
        {"bitmap with a trailing zero byte",
         {Decision("a", DecisionKind::RESUME, std::vector<std::uint8_t>{0x01, 0x00}), Decision("b", DecisionKind::NEW)},
         "invalid resume bitmap"},
        {"bitmap beyond the known size",
         {Decision("a", DecisionKind::RESUME, std::vector<std::uint8_t>{0x02}), Decision("b", DecisionKind::NEW)},
         "invalid resume bitmap"},
        {"bitmap with a new asset",
         {Decision("a", DecisionKind::NEW, std::vector<std::uint8_t>{}), Decision("b", DecisionKind::NEW)},
         "unexpected resume bitmap"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The link, the assets and the failure are declared before the thread, so they outlive it
        // if the test leaves the loop early.
        ScriptedLink link;
        MemoryAssets assets;
        assets.add(meta("a", 100), pattern(100, 1));
        assets.add(meta("b", 100), pattern(100, 2));
        std::exception_ptr failure;
        std::jthread sending([&] {
            try {
                Sender::send(*link.local, assets, [](const SendProgress&) {});
            } catch (...) {
                failure = std::current_exception();
            }
        });
        ASSERT_TRUE(link.expect<wire::Offer>());
        link.remote->send(wire::OfferReply(row.reply));
        // The computer is told with a PROTOCOL_ERROR message, while the local caller gets the
        // exact reason in the exception checked below.
        const auto error = link.expect<wire::Error>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), wire::ErrorCode::PROTOCOL_ERROR);
        sending.join();
        try {
            std::rethrow_exception(failure);
        } catch (const ProtocolViolation& violation) {
            EXPECT_STREQ(violation.what(), row.message);
        }
    }
}

// Bit b of byte n stands for chunk 8n + b. So 0x80 alone means chunk 7, 0x10 means chunk 4, and
// 0x80 in the second byte means 8 + 7 = 15.
TEST(ChunkBitmapTest, ReadsBitsLeastSignificantFirst) {
    using Bytes = std::vector<std::uint8_t>;
    // An index outside the bitmap, below zero or past its last byte, counts as not held and raises
    // no error.
    EXPECT_FALSE(ChunkBitmap::contains(Bytes{0xFF}, -1));
    EXPECT_FALSE(ChunkBitmap::contains(Bytes{}, 0));
    EXPECT_TRUE(ChunkBitmap::contains(Bytes{0x80}, 7));
    EXPECT_FALSE(ChunkBitmap::contains(Bytes{0x80}, 8));
    EXPECT_EQ(ChunkBitmap::highest(Bytes{}), -1);
    // A bitmap without any set bit gives -1 whatever its length, the same as an empty one.
    EXPECT_EQ(ChunkBitmap::highest(Bytes{0x00, 0x00}), -1);
    EXPECT_EQ(ChunkBitmap::highest(Bytes{0x10}), 4);
    EXPECT_EQ(ChunkBitmap::highest(Bytes{0x01, 0x80}), 15);
}

} // namespace
} // namespace tandrel::transfer::test
