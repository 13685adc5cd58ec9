/*
 * Exercises the statements on the table of transfer jobs: insert, lookup, state changes and
 * recovery after a restart. A job is identified by peer key, direction and transfer id together,
 * and an insert that repeats them or breaks a constraint is skipped with a result of 0 instead of
 * an error. The tests give different times to inserts and updates, because updated_at drives the
 * listing order and shows which statements count as an update.
 */
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

namespace tandrel::store::testing {
namespace {

class TransferJobStatementsTest : public StoreTest {
protected:
    Transfer_job job(std::int64_t id) { return q().transferById(id).executeAsOne(); }
    // Rejection and failure are written as null, which clears earlier values. The time 1000 equals
    // the one insertJob uses by default, so the row's times do not move.
    void setState(std::int64_t id, std::string_view state, std::optional<std::string_view> reason) {
        q().updateTransferState(state, reason, std::nullopt, std::nullopt, 1000, id);
    }
};

TEST_F(TransferJobStatementsTest, InsertIsIgnoredForAnExistingKey) {
    const auto key = bytes(32, 7);
    const std::int64_t id = insertJob("t-1");
    // Directory, epoch and state are moved away from their first values, so that an insert which
    // replaced the row or reset it would be noticed.
    q().setTransferDirectory("Tandrel-0001", id);
    q().approveTransfer(3, id);
    setState(id, "PAUSED", "USER");
    const Transfer_job before = job(id);
    EXPECT_EQ(before, (Transfer_job{id, "t-1", key, "Peer", "RECEIVE", bytes(4, 0x20), std::string(64, 'a'), "PAUSED",
                                    "USER", std::nullopt, std::nullopt, 3, "/root", "Tandrel-0001", 1000, 1000}));

    // Key, direction and id match the stored job while the remaining values differ. None of them
    // reaches the row.
    EXPECT_EQ(q().insertTransfer("t-1", key, "Other", "RECEIVE", bytes(2, 1), "b", std::nullopt, 5, 5), 0);
    EXPECT_EQ(q().transferByKey(key, "RECEIVE", "t-1").executeAsOne(), before);
}

TEST_F(TransferJobStatementsTest, InsertThatBreaksAConstraintIsSkipped) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> key;
        const char* direction;
    };
    const Row rows[] = {
        {"31-byte key", bytes(31, 1), "SEND"},
        {"33-byte key", bytes(33, 1), "SEND"},
        {"unknown direction", bytes(32, 1), "SIDEWAYS"},
    };
    // These rows are refused by constraints, yet the result is the same 0 as for a duplicate. A
    // caller that gets 0 has to look the job up to learn which case it is.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(q().insertTransfer("t", row.key, "n", row.direction, bytes(1, 1), "d", std::nullopt, 1, 1), 0);
    }
    EXPECT_TRUE(q().allTransfers().executeAsList().empty());
}

TEST_F(TransferJobStatementsTest, DirectionsOfOneTransferIdAreSeparateJobs) {
    const std::int64_t received = insertJob("t", 7, "RECEIVE");
    const std::int64_t sent = insertJob("t", 7, "SEND");
    EXPECT_NE(received, sent);
    // The direction is part of the key, so one peer and one transfer id can hold two jobs, and
    // each lookup has to find the one sent.
    EXPECT_EQ(q().transferByKey(bytes(32, 7), "SEND", "t").executeAsOne().id, sent);
    EXPECT_EQ(q().outgoingTransfer("t").executeAsOne().id, sent);
    EXPECT_EQ(q().transferByKey(bytes(32, 8), "SEND", "t").executeAsOneOrNull(), std::nullopt);
}

TEST_F(TransferJobStatementsTest, OutgoingTransferIgnoresReceivingJobs) {
    insertJob("t", 7, "RECEIVE");
    EXPECT_EQ(q().outgoingTransfer("t").executeAsOneOrNull(), std::nullopt);
}

TEST_F(TransferJobStatementsTest, AllTransfersComeMostRecentlyUpdatedFirstThenHigherId) {
    const std::int64_t first = insertJob("a", 1, "SEND", 1000);
    const std::int64_t second = insertJob("b", 1, "SEND", 1000);
    const std::int64_t older = insertJob("c", 1, "SEND", 500);
    // This job has the oldest time until the update below lifts it from 100 to 2000. It then leads
    // the list, so the order follows the last update and not the creation. The jobs first and
    // second tie at 1000, and the higher id wins.
    const std::int64_t newest = insertJob("d", 1, "SEND", 100);
    q().updateTransferState("PAUSED", "NETWORK", std::nullopt, std::nullopt, 2000, newest);
    std::vector<std::int64_t> ids;
    for (const auto& row : q().allTransfers().executeAsList()) {
        ids.push_back(row.id);
    }
    EXPECT_EQ(ids, (std::vector<std::int64_t>{newest, second, first, older}));
}

TEST_F(TransferJobStatementsTest, RecoveryPausesOnlyInterruptedJobs) {
    struct Row {
        const char* state;
        std::optional<std::string_view> reason;
        bool recovered;
    };
    // Jobs that were under way, or paused by BACKGROUND or NETWORK, are recovered. A pause by the
    // USER is kept, and so is one already marked PROCESS_RESTART, so a second recovery would not
    // move its update time. Ended jobs and drafts are left alone.
    const Row rows[] = {
        {"QUEUED", std::nullopt, true},
        {"CONNECTING", std::nullopt, true},
        {"AWAITING_VERIFICATION", std::nullopt, true},
        {"AWAITING_ACCEPTANCE", std::nullopt, true},
        {"TRANSFERRING", std::nullopt, true},
        {"VERIFYING", std::nullopt, true},
        {"PAUSED", "BACKGROUND", true},
        {"PAUSED", "NETWORK", true},
        {"PAUSED", "USER", false},
        {"PAUSED", "PROCESS_RESTART", false},
        {"COMPLETED", std::nullopt, false},
        {"REJECTED", std::nullopt, false},
        {"FAILED", std::nullopt, false},
        {"CANCELLED", std::nullopt, false},
        {"DRAFT", std::nullopt, false},
    };
    std::vector<std::int64_t> ids;
    for (const Row& row : rows) {
        // State and reason form the transfer id, such as PAUSEDUSER, because the jobs share peer
        // and direction and an insert with a repeated id would be ignored.
        const std::int64_t id = insertJob(std::string(row.state) + std::string(row.reason.value_or("")));
        // Rejection and failure are set on each job, whatever its state, to show later that
        // recovery leaves these columns as they are.
        q().updateTransferState(row.state, row.reason, "REJ", "FAIL", 1000, id);
        q().approveTransfer(1, id);
        q().setTransferDirectory("dir", id);
        ids.push_back(id);
    }
    std::int64_t expectedCount = 0;
    for (const Row& row : rows) {
        expectedCount += row.recovered ? 1 : 0;
    }
    // The count covers the jobs changed: six that were under way and two that were paused, so 8 of
    // the 15.
    EXPECT_EQ(q().recoverTransfers(5000), expectedCount);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].state + std::string(" ") + std::string(rows[i].reason.value_or("")));
        const Transfer_job row = job(ids[i]);
        if (rows[i].recovered) {
            EXPECT_EQ(row.state, "PAUSED");
            EXPECT_EQ(row.pause_reason, "PROCESS_RESTART");
            EXPECT_EQ(row.updated_at, 5000);
        } else {
            EXPECT_EQ(row.state, rows[i].state);
            EXPECT_EQ(row.pause_reason, rows[i].reason);
            EXPECT_EQ(row.updated_at, 1000);
        }
        EXPECT_EQ(row.rejection, "REJ");
        EXPECT_EQ(row.failure, "FAIL");
        EXPECT_EQ(row.approval_epoch, 1);
        EXPECT_EQ(row.directory, "dir");
    }
}

TEST_F(TransferJobStatementsTest, DirectoryIsWrittenOnce) {
    const std::int64_t id = insertJob("t");
    EXPECT_EQ(q().setTransferDirectory("first", id), 1);
    // The first name stays, and the result 0 tells the caller that its own was not taken. Writing
    // the directory leaves updated_at at 1000, so it does not move the job in the list.
    EXPECT_EQ(q().setTransferDirectory("second", id), 0);
    EXPECT_EQ(job(id).directory, "first");
    EXPECT_EQ(job(id).updated_at, 1000);
}

TEST_F(TransferJobStatementsTest, StateUpdateReplacesAllStateColumns) {
    const std::int64_t id = insertJob("t");
    q().updateTransferState("PAUSED", "NETWORK", "R", "F", 2000, id);
    // Reason, rejection and failure are replaced by null and not kept from before, so a caller
    // that wants to retain one must pass it again.
    EXPECT_EQ(q().updateTransferState("CONNECTING", std::nullopt, std::nullopt, std::nullopt, 3000, id), 1);
    const Transfer_job row = job(id);
    EXPECT_EQ(row.state, "CONNECTING");
    EXPECT_EQ(row.pause_reason, std::nullopt);
    EXPECT_EQ(row.rejection, std::nullopt);
    EXPECT_EQ(row.failure, std::nullopt);
    EXPECT_EQ(row.updated_at, 3000);
}

TEST_F(TransferJobStatementsTest, ApprovalReplacesTheEpochAndKeepsTheUpdateTime) {
    const std::int64_t id = insertJob("t");
    EXPECT_EQ(q().approveTransfer(1, id), 1);
    // Unlike the directory, the epoch can be written again, and the last value counts.
    EXPECT_EQ(q().approveTransfer(3, id), 1);
    EXPECT_EQ(job(id).approval_epoch, 3);
    EXPECT_EQ(job(id).updated_at, 1000);
}

TEST_F(TransferJobStatementsTest, ChangesOfAMissingIdChangeNothing) {
    EXPECT_EQ(q().setTransferDirectory("d", 42), 0);
    EXPECT_EQ(q().updateTransferState("PAUSED", "USER", std::nullopt, std::nullopt, 1, 42), 0);
    EXPECT_EQ(q().approveTransfer(1, 42), 0);
    // The updates above did not create a row for the unknown id either.
    EXPECT_THROW(q().transferById(42).executeAsOne(), NullValueError);
}

} // namespace
} // namespace tandrel::store::testing
