// The readable side of a send: preflight, and the entry reader's change detection.
#include "core/transfer/MemoryContent.h"
#include "core/transfer/TransferTestSupport.h"

#include "runtime/CancelledError.h"
#include "transfer/model/ContentAccessException.h"
#include "transfer/stream/DataPhase.h"
#include "transfer/stream/ProtocolViolation.h"
#include "transfer/stream/RemoteTransferError.h"
#include "transfer/stream/TransferSource.h"
#include "wire/Bye.h"
#include "wire/Error.h"

#include <gtest/gtest.h>

namespace tandrel::transfer::test {
namespace {

// An empty size means unknown. A row that passes it explicitly gets an unknown size and not the
// default of 10.
TransferManifest tenBytes(std::optional<std::int64_t> size = 10) {
    return TransferManifest("kaynak", {"f"}, {file("f", "a.bin", size)});
}

// Reads the whole entry; the failure reason, or none when it read to the end.
std::optional<ContentAccessFailure> readAll(AssetReader& reader) {
    // Smaller than the contents read in the test, so the sizes are checked across several reads
    // and not in a single one.
    std::vector<std::uint8_t> buffer(4);
    try {
        // Turns an endless read into a test failure. The longest content has 37 bytes, so even one
        // byte at a time would take 38 calls, the last one reporting the end.
        for (int guard = 0; guard < 100; ++guard) {
            if (reader.read(buffer, 0, 4, {}) == -1) {
                return std::nullopt;
            }
        }
        ADD_FAILURE() << "no end";
    } catch (const ContentAccessException& failure) {
        return failure.reason();
    }
    return std::nullopt;
}

// The rows vary two independent checks: the number of bytes against the manifest's size, and the
// version at selection against the present one. Each is skipped when the selection has no value
// for it, so an unknown size accepts 37 bytes and a missing selected version accepts "v9".
TEST(TransferSourceTest, TheEntryReaderRefusesContentThatNoLongerMatchesTheSelection) {
    struct Row {
        const char* name;
        std::optional<std::int64_t> size;
        std::vector<std::uint8_t> content;
        std::optional<std::string> selectedVersion;
        // Empty while a version was selected counts as a change, because the match can no longer
        // be shown.
        std::optional<std::string> currentVersion;
        std::optional<ContentAccessFailure> expected;
    };
    const Row rows[] = {
        {"exactly the size", 10, pattern(10, 1), "v1", "v1", std::nullopt},
        {"ends early", 10, pattern(4, 1), std::nullopt, std::nullopt, ContentAccessFailure::SOURCE_CHANGED},
        {"runs past the size", 10, pattern(11, 1), std::nullopt, std::nullopt, ContentAccessFailure::SOURCE_CHANGED},
        {"unknown size reads to its end", std::nullopt, pattern(37, 1), std::nullopt, std::nullopt, std::nullopt},
        {"a selected version that moved", 10, pattern(10, 1), "v1", "v2", ContentAccessFailure::SOURCE_CHANGED},
        {"a selected version now unknown", 10, pattern(10, 1), "v1", std::nullopt,
         ContentAccessFailure::SOURCE_CHANGED},
        {"no selected version is never compared", 10, pattern(10, 1), std::nullopt, "v9", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto content = std::make_shared<MemoryContent>();
        content->put("f", MemoryContent::Item(row.content, row.currentVersion, std::nullopt, 3));
        const TransferSource source(
            SelectedContent(tenBytes(row.size), {{"f", ContentReference("f", row.selectedVersion)}}), content);
        // A refusal may come from open or from a later read. readAll turns the second kind into a
        // value and the handler below receives the first, so both are compared with the same
        // expectation. A row that should succeed fails the test if open throws.
        try {
            auto reader = source.open("f");
            EXPECT_EQ(readAll(*reader), row.expected);
        } catch (const ContentAccessException& failure) {
            EXPECT_EQ(failure.reason(), row.expected);
            EXPECT_STREQ(failure.what(), "content changed after selection");
        }
    }
}

// The range is checked before the underlying reader is asked, and the reader's answer after it.
// The stalled reader returns 0 to everything, so the different errors below come from the entry
// reader around it.
TEST(TransferSourceTest, TheEntryReaderChecksRangesAndProgress) {
    // Reports 0 bytes for a non-empty request.
    struct Stalled final : AssetReader {
        std::int32_t read(std::span<std::uint8_t>, std::int32_t, std::int32_t, std::stop_token) override { return 0; }
        void close() override {}
    };
    struct StalledContent final : ContentReader {
        ContentReference retain(const ContentReference& reference, std::stop_token) override { return reference; }
        std::unique_ptr<AssetReader> open(const ContentReference&, std::stop_token) override {
            return std::make_unique<Stalled>();
        }
    };
    const TransferSource source(SelectedContent(tenBytes(), {{"f", ContentReference("f")}}),
                                std::make_shared<StalledContent>());
    auto reader = source.open("f");
    std::vector<std::uint8_t> buffer(8);
    // Offset 8 with length 0 is a valid empty range at the end of the 8-byte buffer, and 0 bytes
    // is the right answer to it, not a stall.
    EXPECT_EQ(reader->read(buffer, 8, 0, {}), 0);
    // 5 + 4 = 9 runs one past the buffer's 8 bytes.
    expectFailure<runtime::ArgumentError>([&] { reader->read(buffer, 5, 4, {}); }, "invalid read range");
    expectFailure<runtime::ArgumentError>([&] { reader->read(buffer, -1, 1, {}); }, "invalid read range");
    // The range is valid this time, so the call gets through to the stalled reader. Passing its 0
    // on would let a caller that reads until -1 loop forever.
    expectFailure<ContentAccessException>([&] { reader->read(buffer, 0, 8, {}); }, "content reader made no progress");
    expectFailure<runtime::StateError>([&] { source.open("x"); }, "unknown transfer entry");
}

// "a" was never stored, "b" is stored with a failure and "c" opens. The folder has no reference
// and is not reported. The list names entries as the manifest does, "a.bin" and not "a", and goes
// on after the first failure.
TEST(TransferSourceTest, PreflightListsEveryEntryThatCannotBeOpenedInManifestOrder) {
    auto content = std::make_shared<MemoryContent>();
    content->put("b", MemoryContent::Item({}, std::nullopt, ContentAccessFailure::ACCESS_REVOKED));
    content->put("c", pattern(3, 1));
    const TransferManifest manifest(
        "on", {"d", "a", "b", "c"},
        {folder("d", "Klasör"), file("a", "a.bin"), file("b", "b.bin"), file("c", "c.bin", 3)});
    const TransferSource source(
        SelectedContent(manifest,
                        {{"a", ContentReference("a")}, {"b", ContentReference("b")}, {"c", ContentReference("c")}}),
        content);
    EXPECT_EQ(source.preflight(), (std::vector<UnavailableContent>{{"a.bin", ContentAccessFailure::UNAVAILABLE},
                                                                   {"b.bin", ContentAccessFailure::ACCESS_REVOKED}}));

    // This selection already carries an unavailable item, so the constructor refuses it before any
    // preflight could run.
    const SelectedContent partial(tenBytes(), {{"f", ContentReference("f")}},
                                  {UnavailableContent("x.bin", ContentAccessFailure::UNAVAILABLE)});
    expectFailure<runtime::ArgumentError>([&] { TransferSource(partial, content); },
                                          "unavailable content must be explicitly excluded before sending");
}

// A channel whose sends fail, which records its closing.
class BrokenChannel final : public wire::MessageChannel {
public:
    void send(const wire::Msg&, std::stop_token) override { throw std::runtime_error("send failed"); }
    // Returns whatever the test placed in "next" without waiting, and again on a repeated call.
    std::shared_ptr<const wire::Msg> receive(std::stop_token) override { return next; }
    void close() override { closed = true; }

    std::shared_ptr<const wire::Msg> next;
    bool closed = false;
};

// The violation is what the caller must see. The failed send of the Error is attached to it as
// suppressed instead of replacing it, and the channel is closed all the same.
TEST(DataPhaseTest, ARejectionClosesTheChannelAndKeepsTheViolationWhateverTheSendDid) {
    BrokenChannel channel;
    try {
        rejectTransfer(channel, "expected transfer receive plan");
        ADD_FAILURE() << "returned";
    } catch (const ProtocolViolation& violation) {
        EXPECT_STREQ(violation.what(), "expected transfer receive plan");
        EXPECT_EQ(violation.suppressed().size(), 1u);
    }
    EXPECT_TRUE(channel.closed);

    // receiveTransfer turns a peer's Error into an exception that names its code; Bye, by
    // contrast, is handed back as the same instance for the caller to judge.
    channel.next = std::make_shared<wire::Error>(wire::ErrorCode::TOO_LARGE);
    expectFailure<RemoteTransferError>([&] { receiveTransfer(channel); }, "remote transfer error: TOO_LARGE");
    channel.next = wire::Bye::instance();
    EXPECT_EQ(receiveTransfer(channel), wire::Bye::instance());
    // The count rounds up: no bytes need no chunk, a full chunk needs one, and a single byte more
    // opens a second.
    EXPECT_EQ(chunkCount(0), 0);
    EXPECT_EQ(chunkCount(kChunkSize), 1);
    EXPECT_EQ(chunkCount(kChunkSize + 1), 2);
}

} // namespace
} // namespace tandrel::transfer::test
