/*
 * Exercises the statements that move one entry of a transfer from PENDING to a result and back.
 * The main rule is that a VERIFIED entry is locked: its path and its staged digest no longer
 * change until a reset. Statements that update report the number of rows they changed, so 0 is how
 * a caller learns that the entry is missing or locked.
 */
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tandrel::store::testing {
namespace {

class TransferEntryStatementsTest : public StoreTest {
protected:
    void SetUp() override {
        job_ = insertJob("t");
        q().insertTransferEntry(job_, "e", "dir/a.txt", "FILE", 10, std::nullopt, std::nullopt);
    }
    Transfer_entry entry(std::string_view id = "e") { return q().transferEntry(job_, id).executeAsOne(); }
    // The path is set before the result because setTransferPath has no effect once the entry is
    // VERIFIED. For the same reason a second call without a reset in between would leave the path
    // as it was.
    void verify(std::string_view id = "e") {
        q().setTransferPath("saved/a.txt", job_, id);
        q().setTransferResult("VERIFIED", 10, std::nullopt, bytes(32, 9), job_, id);
    }

    std::int64_t job_ = 0;
};

TEST_F(TransferEntryStatementsTest, InsertedEntryIsPendingWithNothingRecorded) {
    EXPECT_EQ(entry(), (Transfer_entry{job_, "e", "dir/a.txt", "FILE", 10, std::nullopt, std::nullopt, std::nullopt,
                                       "PENDING", 0, std::nullopt, std::nullopt}));
}

TEST_F(TransferEntryStatementsTest, SecondInsertKeepsTheFirstRowAndItsOutcome) {
    q().setTransferPath("saved", job_, "e");
    q().stageTransferDigest(bytes(32, 4), 10, job_, "e");
    // The insert is skipped as a whole: it returns 0, merges none of the new values, and keeps the
    // path and digest recorded since the first insert.
    EXPECT_EQ(q().insertTransferEntry(job_, "e", "other.txt", "PHOTO", 99, "tok", "v"), 0);
    const Transfer_entry row = entry();
    EXPECT_EQ(row.relative_path, "dir/a.txt");
    EXPECT_EQ(row.kind, "FILE");
    EXPECT_EQ(row.saved_path, "saved");
    EXPECT_EQ(row.digest, bytes(32, 4));
}

TEST_F(TransferEntryStatementsTest, InsertForAMissingJobFailsOnTheForeignKey) {
    try {
        // Ignoring duplicates does not extend to a missing parent, which still raises an error
        // instead of returning 0.
        q().insertTransferEntry(job_ + 1, "e", "a", "FILE", std::nullopt, std::nullopt, std::nullopt);
        FAIL() << "an entry without a job was stored";
    } catch (const DatabaseException& e) {
        EXPECT_EQ(e.code(), DatabaseException::kConstraintForeignKey);
    }
}

TEST_F(TransferEntryStatementsTest, PathIsReplacedUnlessVerified) {
    q().setTransferPath("first", job_, "e");
    // A FAILED entry is not locked, so a later attempt may choose another path.
    q().setTransferResult("FAILED", 0, "IO_ERROR", std::nullopt, job_, "e");
    EXPECT_EQ(q().setTransferPath("second", job_, "e"), 1);
    EXPECT_EQ(entry().saved_path, "second");

    verify();
    EXPECT_EQ(q().setTransferPath("third", job_, "e"), 0);
    EXPECT_EQ(entry().saved_path, "saved/a.txt");
}

TEST_F(TransferEntryStatementsTest, ResetReturnsToPendingAndClearsThePathOnlyWhenAsked) {
    struct Row {
        const char* name;
        bool clearPath;
        std::optional<std::string> path;
    };
    const Row rows[] = {{"keep path", false, "saved/a.txt"}, {"clear path", true, std::nullopt}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each round verifies again, since the reset of the round before left the entry PENDING.
        // The reset thus has a path, a digest and a byte count to clear.
        verify();
        EXPECT_EQ(q().resetTransferEntry(row.clearPath, job_, "e"), 1);
        EXPECT_EQ(entry(), (Transfer_entry{job_, "e", "dir/a.txt", "FILE", 10, std::nullopt, std::nullopt, row.path,
                                           "PENDING", 0, std::nullopt, std::nullopt}));
    }
}

TEST_F(TransferEntryStatementsTest, StagingWritesDigestAndSizeUnlessVerified) {
    EXPECT_EQ(q().stageTransferDigest(bytes(32, 5), 10, job_, "e"), 1);
    // Staging records progress without deciding the outcome, so the state stays PENDING although
    // digest and size are filled in.
    EXPECT_EQ(entry().state, "PENDING");
    EXPECT_EQ(entry().digest, bytes(32, 5));
    EXPECT_EQ(entry().bytes, 10);

    verify();
    // Neither value is taken from a late staging call: the digest stays the one verify() wrote and
    // the size stays 10, not 11.
    EXPECT_EQ(q().stageTransferDigest(bytes(32, 6), 11, job_, "e"), 0);
    EXPECT_EQ(entry().digest, bytes(32, 9));
    EXPECT_EQ(entry().bytes, 10);
}

TEST_F(TransferEntryStatementsTest, FailedResultDropsAStagedDigestAndKeepsThePath) {
    q().setTransferPath("saved", job_, "e");
    q().stageTransferDigest(bytes(32, 5), 10, job_, "e");
    // A result writes the digest column even when it is given null, so a digest staged earlier
    // survives only if the caller passes it again.
    EXPECT_EQ(q().setTransferResult("FAILED", 3, "IO_ERROR", std::nullopt, job_, "e"), 1);
    const Transfer_entry row = entry();
    EXPECT_EQ(row.state, "FAILED");
    EXPECT_EQ(row.failure, "IO_ERROR");
    EXPECT_EQ(row.digest, std::nullopt);
    EXPECT_EQ(row.bytes, 3);
    EXPECT_EQ(row.saved_path, "saved");
}

TEST_F(TransferEntryStatementsTest, ResultOutsideTheThreeStatesFailsOnTheCheck) {
    try {
        // The table's own check refuses the state, and the entry keeps the PENDING it had.
        q().setTransferResult("RETRYABLE", 3, "IO_ERROR", std::nullopt, job_, "e");
        FAIL() << "a RETRYABLE entry was stored";
    } catch (const DatabaseException& e) {
        EXPECT_EQ(e.code(), DatabaseException::kConstraintCheck);
    }
    EXPECT_EQ(entry().state, "PENDING");
}

TEST_F(TransferEntryStatementsTest, ChangesOfAMissingEntryChangeNothing) {
    EXPECT_EQ(q().setTransferPath("p", job_, "x"), 0);
    EXPECT_EQ(q().resetTransferEntry(true, job_, "x"), 0);
    EXPECT_EQ(q().stageTransferDigest(bytes(32, 1), 1, job_, "x"), 0);
    EXPECT_EQ(q().setTransferResult("FAILED", 0, "IO_ERROR", std::nullopt, job_, "x"), 0);
    EXPECT_EQ(q().transferEntry(job_, "x").executeAsOneOrNull(), std::nullopt);
}

TEST_F(TransferEntryStatementsTest, EntriesOfAJobAreExactlyItsRows) {
    q().insertTransferEntry(job_, "f", "b", "FOLDER", std::nullopt, std::nullopt, std::nullopt);
    q().insertTransferEntry(job_, "g", "c", "TEXT", 0, "token", "v1");
    const std::int64_t other = insertJob("u");
    // The id e is already used in the first job. Entry ids need to be unique within their job and
    // not across jobs.
    q().insertTransferEntry(other, "e", "x", "FILE", 1, std::nullopt, std::nullopt);

    auto rows = q().transferEntries(job_).executeAsList();
    std::vector<std::string> ids;
    for (const auto& row : rows) {
        EXPECT_EQ(row.job_id, job_);
        ids.push_back(row.entry_id);
    }
    // The test sorts for itself and so does not depend on the order in which the query returns
    // entries.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"e", "f", "g"}));
    EXPECT_EQ(q().transferEntry(job_, "g").executeAsOne().source_token, "token");
    // An unknown job gives an empty list and not an error.
    EXPECT_TRUE(q().transferEntries(other + 1).executeAsList().empty());
}

} // namespace
} // namespace tandrel::store::testing
