#include "transfer/stream/RequestTooLarge.h"

#include "../TransferTestSupport.h"

#include "wire/LogicalFraming.h"
#include "wire/MsgCodec.h"
#include "wire/TransferFinished.h"
#include "wire/TransferRequest.h"
#include "wire/WireException.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace tandrel::transfer::test {
namespace {

std::size_t encodedLength(const TransferManifest& manifest) {
    return wire::MsgCodec::instance().encode(wire::TransferRequest(manifest)).size();
}

// The completion that reports every entry unfinished with the longest failure and the widest count.
std::size_t largestCompletionLength(const TransferManifest& manifest) {
    std::vector<TransferItemResult> results;
    for (const auto& entry : manifest.entries()) {
        results.emplace_back(entry.id(), TransferItemStatus::RETRYABLE, std::numeric_limits<std::int64_t>::max(),
                             std::nullopt, TransferFailure::IDENTITY_MISMATCH);
    }
    const wire::TransferBinding binding(manifest.transferId(), std::string(64, '0'));
    return wire::MsgCodec::instance().encode(wire::TransferFinished(binding, std::move(results))).size();
}

// A folder "kök" holding `count` files: count + 1 entries.
TransferManifest flat(std::size_t count) {
    std::vector<TransferEntry> entries{folder("root", "kök")};
    for (std::size_t i = 0; i < count; ++i) {
        entries.push_back(file("e" + std::to_string(i), "kök/dosya-" + std::to_string(i), static_cast<int>(i)));
    }
    return TransferManifest("t", {"root"}, std::move(entries));
}

TransferManifest filesOfSize(const std::vector<std::int64_t>& sizes) {
    std::vector<TransferEntry> entries;
    std::vector<std::string> roots;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        roots.push_back("e" + std::to_string(i));
        entries.push_back(file(roots.back(), "f" + std::to_string(i), sizes[i]));
    }
    return TransferManifest("t", roots, std::move(entries));
}

// One-byte files with the given media types.
TransferManifest typed(const std::vector<std::string>& types) {
    std::vector<TransferEntry> entries;
    std::vector<std::string> roots;
    for (std::size_t i = 0; i < types.size(); ++i) {
        roots.push_back("e" + std::to_string(i));
        entries.emplace_back(roots.back(), "f" + std::to_string(i), TransferContentKind::FILE, 1, types[i]);
    }
    return TransferManifest("t", roots, std::move(entries));
}

// The count is the codec's own bytes, at every width of a CBOR head: list lengths, text lengths and
// sizes on both sides of 24, 256, 65,536 and 2^32, names in Turkish, unknown sizes and a summary.
// The measure that counts entry by entry, as a walk adds them, ends at the same bytes, and at those
// of the largest completion.
TEST(RequestSize, CountsExactlyTheBytesTheCodecWrites) {
    struct Row {
        std::string name;
        std::function<TransferManifest()> manifest;
    };
    const std::vector<Row> rows{
        {"a folder and two files", [] { return sampleManifest(); }},
        {"23 entries", [] { return flat(22); }},
        {"24 entries", [] { return flat(23); }},
        {"255 entries", [] { return flat(254); }},
        {"256 entries", [] { return flat(255); }},
        {"65,535 entries", [] { return flat(65'534); }},
        {"65,536 entries", [] { return flat(65'535); }},
        {"names of 23, 24, 255 and 256 bytes",
         [] {
             return TransferManifest("t", {"a", "b", "c", "d"},
                                     {file("a", std::string(23, 'a')), file("b", std::string(24, 'b')),
                                      file("c", std::string(255, 'c')), file("d", std::string(256, 'd'))});
         }},
        {"a media type of 65,536 bytes", [] { return typed({std::string(65'536, 't')}); }},
        {"Turkish names and an unknown size",
         [] {
             return TransferManifest("ğüşıöç", {"e0"},
                                     {TransferEntry("e0", "Çalışma İçerik ğüşıöç.txt", TransferContentKind::FILE,
                                                    std::nullopt, "text/plain")});
         }},
        {"sizes at every head width",
         [] {
             return filesOfSize({0, 23, 24, 255, 256, 65'535, 65'536, 1LL << 32});
         }},
        {"a summary of a larger request", [] { return TransferManifest::summaryOf(flat(1'000)); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto manifest = row.manifest();
        EXPECT_EQ(requestSize(manifest), encodedLength(manifest));
        OneMessageMeasure measure(manifest.transferId());
        for (const auto& entry : manifest.entries()) {
            measure.add(entry);
        }
        EXPECT_EQ(measure.requestSize(), encodedLength(manifest));
        EXPECT_EQ(measure.largestCompletionSize(), largestCompletionLength(manifest));
    }
}

// The check agrees with the framing to the byte: a request of exactly the limit is one message,
// one byte more is refused before anything is framed.
TEST(RequestSize, OneMessageHoldsARequestUpToTheLimitAndNotAByteMore) {
    constexpr std::size_t kLimit = wire::LogicalFraming::kMaxMessage;
    const auto atLimit = typed(mediaTypesForRequestOf(kLimit, typed));
    const auto overLimit = typed(mediaTypesForRequestOf(kLimit + 1, typed));
    ASSERT_EQ(encodedLength(atLimit), kLimit);
    ASSERT_EQ(encodedLength(overLimit), kLimit + 1);

    EXPECT_NO_THROW(requireOneMessage(atLimit));
    EXPECT_NO_THROW(wire::LogicalFraming::checkLength(encodedLength(atLimit)));
    EXPECT_THROW(requireOneMessage(overLimit), RequestTooLarge);
    EXPECT_THROW(wire::LogicalFraming::checkLength(encodedLength(overLimit)), wire::WireException);
}

// Entries of short names make a request smaller than the completion that reports them, so a
// selection is refused where the request fits but no receiver could report every entry.
TEST(RequestSize, ASelectionWhoseCompletionCannotFitIsRefusedThoughItsRequestFits) {
    std::vector<TransferEntry> entries;
    std::vector<std::string> roots;
    for (int i = 0; i < 120'000; ++i) {
        roots.push_back("kimlik-" + std::to_string(i));
        entries.push_back(file(roots.back(), std::to_string(i), 1));
    }
    const TransferManifest manifest("t", roots, std::move(entries));
    ASSERT_LE(requestSize(manifest), wire::LogicalFraming::kMaxMessage);
    EXPECT_THROW(requireOneMessage(manifest), RequestTooLarge);
}

// A text the wire cannot carry is refused by the count as the codec refuses it, not counted.
TEST(RequestSize, ATextTheWireCannotCarryIsRefusedAsTheCodecRefusesIt) {
    const auto manifest = typed({"text/\xED\xA0\x80"});
    EXPECT_THROW(encodedLength(manifest), wire::WireException);
    try {
        requireOneMessage(manifest);
        ADD_FAILURE() << "an unpaired surrogate was counted";
    } catch (const wire::WireException& failure) {
        EXPECT_EQ(failure.code(), wire::ErrorCode::PROTOCOL_ERROR);
    }
}

} // namespace
} // namespace tandrel::transfer::test
