// A data phase that ends part-way between two real stacks, by the sender's Error or a cut link:
// every chunk that arrived whole and verified is stored with its checkpoint, and the resume sends
// only what is missing.
#include "core/transfer/TransferStacks.h"

#include "crypto/Blake2b.h"
#include "transfer/model/SelectedContent.h"
#include "wire/Chunk.h"
#include "wire/Error.h"
#include "wire/TransferReady.h"

#include <gtest/gtest.h>

namespace tandrel::transfer::test {
namespace {

constexpr std::int64_t kSize = 3 * kChunkSize + 1'000; // four chunks, the last one short

TransferManifest bigManifest() {
    return TransferManifest("aktarim-kesik", {"big"},
                            {TransferEntry("big", "büyük.bin", TransferContentKind::FILE, kSize, std::nullopt)});
}

class InterruptedStreamTest : public ::testing::Test {
protected:
    InterruptedStreamTest() {
        stacks_.content->put("big", MemoryContent::Item(bytes_, "v1"));
        // Every run of the transfer stores into the same place, as the receiving device does.
        stacks_.makeSink = [this](const IncomingTransfer& incoming) {
            if (!kept_) {
                kept_ = std::make_shared<MemorySink>(incoming.manifest(), incoming.sender());
            }
            return kept_;
        };
    }

    SelectedContent selection() const {
        return SelectedContent(bigManifest(), {{"big", ContentReference("big", "v1")}});
    }

    // A sender that streams the first `chunks` chunks whole and then ends the run: with its Error
    // or by closing the connection.
    Outcome sendPart(std::int32_t chunks, bool withError) {
        return outcomeOf([&] {
            return stacks_.senderAdmission.send(
                stacks_.connect(), bigManifest(), nullptr, [&](const ApprovedTransfer& approved, std::stop_token stop) {
                    auto& channel = approved.channel();
                    ASSERT_TRUE(std::dynamic_pointer_cast<const wire::TransferReady>(channel.receive(stop)));
                    for (std::int32_t index = 0; index < chunks; ++index) {
                        const auto from = bytes_.begin() + static_cast<std::ptrdiff_t>(index * kChunkSize);
                        std::vector<std::uint8_t> data(from, from + kChunkSize);
                        auto digest = crypto::Blake2b::hash256(data);
                        channel.send(wire::Chunk("big", index, std::move(data), std::move(digest)), stop);
                    }
                    if (withError) {
                        channel.send(wire::Error(wire::ErrorCode::PROTOCOL_ERROR), stop);
                    }
                    channel.close();
                });
        });
    }

    TransferStacks stacks_;
    const std::vector<std::uint8_t> bytes_ = pattern(kSize, 7);
    std::shared_ptr<MemorySink> kept_;
};

TEST_F(InterruptedStreamTest, ChunksVerifiedBeforeTheRunEndsAreKeptAndNotSentAgain) {
    struct Row {
        const char* name;
        std::int32_t chunks;
        bool withError;
        const char* receiverFailure;
    };
    const Row rows[] = {
        {"the sender's Error follows chunk 0", 1, true, "RemoteTransferError"},
        {"the link is cut after chunk 1", 2, false, ""},
    };
    std::size_t served = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        kept_.reset();
        sendPart(row.chunks, row.withError);
        const auto interrupted = stacks_.received(served++);
        ASSERT_TRUE(interrupted.failure);
        if (*row.receiverFailure != '\0') {
            EXPECT_EQ(interrupted.failureType(), row.receiverFailure);
        }
        ASSERT_TRUE(kept_);
        std::vector<std::int32_t> stored;
        for (std::int32_t index = 0; index < row.chunks; ++index) {
            stored.push_back(index);
        }
        // Stored with their checkpoints before the receive ended.
        EXPECT_EQ(kept_->written("big"), stored);
        EXPECT_EQ(kept_->pauses, 1);

        const auto resumed = stacks_.send(selection());
        ASSERT_FALSE(resumed.failure) << resumed.failureType();
        ASSERT_FALSE(stacks_.received(served++).failure);
        // Only the chunks after them went out again.
        for (std::int32_t index = row.chunks; index < 4; ++index) {
            stored.push_back(index);
        }
        EXPECT_EQ(kept_->written("big"), stored);
        EXPECT_EQ(kept_->bytes("big"), bytes_);
        ASSERT_TRUE(stacks_.senderReport);
        EXPECT_EQ(stacks_.senderReport->bytes(), kSize - row.chunks * kChunkSize);
    }
}

} // namespace
} // namespace tandrel::transfer::test
