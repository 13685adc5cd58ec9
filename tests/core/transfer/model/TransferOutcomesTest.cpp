/*
 * Fixes the rules for the values that describe how a transfer went: item results, progress,
 * counters, and the enumerations for failures, rejections and pause reasons. Results and progress
 * refuse bad arguments in a set order, while the counters accept any number. The values compare
 * and hash by content, so they can serve as keys in unordered sets. The enumeration tests turn
 * values into names and back, which breaks if a name stops leading to its own value.
 */
#include "transfer/model/TransferFailure.h"
#include "transfer/model/TransferItemResult.h"
#include "transfer/model/TransferPauseReason.h"
#include "transfer/model/TransferProgress.h"
#include "transfer/model/TransferRejection.h"
#include "transfer/model/TransferStats.h"

#include "core/transfer/TransferTestSupport.h"
#include "runtime/Failure.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tandrel::transfer {
namespace {

using test::expectFailure;
using Status = TransferItemStatus;

TEST(TransferItemResult, ChecksRunInOrder) {
    // The row keeps raw arguments, not a finished result, since building a refused one throws. An
    // empty {} in the path or failure column means the value is absent, which differs from a
    // present but blank path.
    struct Row {
        const char* name;
        std::string entryId;
        Status status;
        std::int64_t bytes;
        std::optional<std::string> savedPath;
        std::optional<TransferFailure> failure;
        const char* message; // null: accepted
    };
    // The checks run as id, byte count, failure against status, blank path, then path against
    // status. A VERIFIED item must have no failure, and the FAILED and RETRYABLE rows need one.
    // The FAILED row with path " " breaks both path rules and must get the blank-path message, the
    // earlier of the two.
    const Row rows[] = {
        {"verified, nothing else", "e0", Status::VERIFIED, 0, {}, {}, nullptr},
        {"verified with path", "e0", Status::VERIFIED, 3, "a/b", {}, nullptr},
        {"retryable with failure", "e0", Status::RETRYABLE, 0, {}, TransferFailure::TIMED_OUT, nullptr},
        {"empty id and negative bytes", "", Status::VERIFIED, -1, {}, {}, "result entry id is empty"},
        {"three blanks", "   ", Status::VERIFIED, 0, {}, {}, "result entry id is empty"},
        {"negative bytes and no failure", "e0", Status::FAILED, -1, {}, {}, "negative result size"},
        {"failed without failure", "e0", Status::FAILED, 0, {}, {}, "item failure does not match status"},
        {"verified with failure",
         "e0",
         Status::VERIFIED,
         0,
         {},
         TransferFailure::CORRUPT,
         "item failure does not match status"},
        {"blank path on an unverified item", "e0", Status::FAILED, 0, " ", TransferFailure::CORRUPT,
         "saved path is empty"},
        {"retryable with path", "e0", Status::RETRYABLE, 0, "a", TransferFailure::IO_ERROR,
         "unverified item cannot have a final path"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto make = [&] {
            return TransferItemResult(row.entryId, row.status, row.bytes, row.savedPath, row.failure);
        };
        if (row.message == nullptr) {
            const TransferItemResult result = make();
            // Both optional values are read back, so an accepted result must also keep an absent
            // path or failure absent.
            EXPECT_EQ(result.savedPath(), row.savedPath);
            EXPECT_EQ(result.failure(), row.failure);
        } else {
            expectFailure<runtime::ArgumentError>(make, row.message);
        }
    }
}

TEST(TransferProgress, ChecksRunInOrder) {
    expectFailure<runtime::ArgumentError>([] { TransferProgress(-1, 0); }, "negative transfer progress");
    // The negative count and the empty entry id are both wrong here; the count is checked first
    // and decides the message.
    expectFailure<runtime::ArgumentError>([] { TransferProgress(0, -1, ""); }, "negative transfer progress");
    expectFailure<runtime::ArgumentError>([] { TransferProgress(0, 0, ""); }, "current entry id is empty");
    // An id of only whitespace is treated as empty. No id at all is valid and is written as
    // nullopt, as in the default value below.
    expectFailure<runtime::ArgumentError>([] { TransferProgress(0, 0, "\t"); }, "current entry id is empty");
    EXPECT_EQ(TransferProgress(), TransferProgress(0, 0, std::nullopt));
}

TEST(TransferOutcomes, RecordsCompareAndHashByAllFields) {
    // A set merges two values only if they are equal and hash alike. The first two results are
    // identical and become one, while the others differ in path or byte count, so four insertions
    // leave three.
    const std::unordered_set<TransferItemResult> results{
        TransferItemResult("e0", Status::VERIFIED, 1), TransferItemResult("e0", Status::VERIFIED, 1),
        TransferItemResult("e0", Status::VERIFIED, 1, "p"), TransferItemResult("e0", Status::VERIFIED, 2)};
    EXPECT_EQ(results.size(), 3u);
    const std::unordered_set<TransferProgress> progress{TransferProgress(1, 1), TransferProgress(1, 1),
                                                        TransferProgress(1, 1, "e0")};
    EXPECT_EQ(progress.size(), 2u);
}

// The with-methods return changed copies and do no range check: -5 sent and -1 bytes are kept as
// they are. Each expected value starts again from 1, 2, 3, 4, so a method that altered the
// original would spoil the next comparison.
TEST(TransferStats, CopiesReplaceOneCounterUnchecked) {
    const TransferStats stats(1, 2, 3, 4);
    EXPECT_EQ(stats.withSent(-5), TransferStats(-5, 2, 3, 4));
    EXPECT_EQ(stats.withSkipped(0), TransferStats(1, 0, 3, 4));
    EXPECT_EQ(stats.withFailed(9), TransferStats(1, 2, 9, 4));
    EXPECT_EQ(stats.withBytes(-1), TransferStats(1, 2, 3, -1));
    EXPECT_EQ(std::hash<TransferStats>{}(stats), std::hash<TransferStats>{}(TransferStats(1, 2, 3, 4)));
}

TEST(TransferOutcomes, EnumerationsKeepTheirNamesAndOrder) {
    // Checking by position guards the order of the lists as well as the spelling of the names.
    EXPECT_EQ(nameOf(enumValues<TransferFailure>().back()), "REQUEST_TOO_LARGE");
    EXPECT_EQ(nameOf(enumValues<TransferRejection>()[3]), "RECEIVING_DISABLED");
    // If two values shared a name, the lookup could return only one of them, and the loop would
    // fail on the other.
    for (TransferFailure failure : enumValues<TransferFailure>()) {
        EXPECT_EQ(valueOf<TransferFailure>(nameOf(failure)), failure);
    }
    for (TransferRejection rejection : enumValues<TransferRejection>()) {
        EXPECT_EQ(valueOf<TransferRejection>(nameOf(rejection)), rejection);
    }
    for (TransferPauseReason reason : enumValues<TransferPauseReason>()) {
        EXPECT_EQ(valueOf<TransferPauseReason>(nameOf(reason)), reason);
    }
    // Both enumerations hold TIMED_OUT; each looks it up in its own list.
    EXPECT_EQ(valueOf<TransferRejection>("TIMED_OUT"), TransferRejection::TIMED_OUT);
    EXPECT_EQ(valueOf<TransferFailure>("TIMED_OUT"), TransferFailure::TIMED_OUT);
    // Lookup is exact: different case is refused here, and a trailing space in the next check.
    expectFailure<runtime::ArgumentError>([] { valueOf<TransferItemStatus>("Verified"); },
                                          "unknown transfer item status");
    expectFailure<runtime::ArgumentError>([] { valueOf<TransferFailure>("TIMED_OUT "); }, "unknown transfer failure");
}

} // namespace
} // namespace tandrel::transfer
