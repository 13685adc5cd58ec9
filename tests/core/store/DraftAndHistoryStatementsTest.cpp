/*
 * Runs the statements for transfer drafts, their sources and imported history directly through
 * q(), without the store on top. The tests look at the row count a statement returns, the rows a
 * query gives back and the calls a listener receives. A count of 0 means the statement changed
 * nothing, so the tests on repeated inserts also read the rows back. Statements within a test
 * build on each other, as later ones act on the rows earlier ones left.
 */
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tandrel::store::testing {
namespace {

struct CountingListener : QueryListener {
    void queryResultsChanged() override { ++calls; }
    int calls = 0;
};

class DraftStatementsTest : public StoreTest {
protected:
    // One time fills both the created and the updated column, so a later change stands out:
    // inserted at 100 and updated at 150, a draft reads 100, 150.
    void insertDraft(std::string_view id, std::int64_t at = 100) {
        q().insertTransferDraft(id, "mdns:abc", "Laptop", bytes(3, 0x20), std::string(64, 'b'), at, at);
    }
    Transfer_draft draft(std::string_view id) { return q().transferDraft(id).executeAsOne(); }
};

TEST_F(DraftStatementsTest, SecondInsertLeavesTheFirstDraftUntouched) {
    insertDraft("t");
    // Moves the draft away from its inserted state first. On a fresh draft, a second insert that
    // reset the state or pause reason would go unnoticed.
    q().updateTransferDraftState("PAUSED", "USER", std::nullopt, 150, "t");
    const Transfer_draft before = draft("t");
    EXPECT_EQ(before, (Transfer_draft{"t", "mdns:abc", "Laptop", bytes(3, 0x20), std::string(64, 'b'), "PAUSED", "USER",
                                      std::nullopt, 100, 150}));
    // Same id, but every other argument differs, so a column overwritten by the second insert
    // would show in the comparison below.
    EXPECT_EQ(q().insertTransferDraft("t", "tandrel://connect?x", "Other", bytes(1, 1), "c", 9, 9), 0);
    EXPECT_EQ(draft("t"), before);
}

TEST_F(DraftStatementsTest, InsertedDraftIsQueued) {
    insertDraft("t");
    EXPECT_EQ(draft("t").state, "QUEUED");
    EXPECT_EQ(draft("t").pause_reason, std::nullopt);
}

TEST_F(DraftStatementsTest, SecondSourceInsertKeepsTokenAndVersion) {
    insertDraft("t");
    EXPECT_EQ(q().insertTransferDraftSource("t", "e", "token", "v1"), 1);
    // The source is keyed by draft and entry. A differing token and a missing version neither
    // replace nor clear what is stored.
    EXPECT_EQ(q().insertTransferDraftSource("t", "e", "other", std::nullopt), 0);
    EXPECT_EQ(q().transferDraftSources("t").executeAsList(),
              (std::vector<Transfer_draft_source>{{"t", "e", "token", "v1"}}));
}

// Notification does not depend on rows having changed: both statements return 0, yet each one
// calls the drafts listener.
TEST_F(DraftStatementsTest, ChangesOfAMissingDraftChangeNothingAndStillNotify) {
    auto drafts = std::make_shared<CountingListener>();
    auto sources = std::make_shared<CountingListener>();
    q().allTransferDrafts().addListener(drafts);
    q().transferDraftSources("none").addListener(sources);
    EXPECT_EQ(q().updateTransferDraftState("PAUSED", "USER", std::nullopt, 1, "none"), 0);
    EXPECT_EQ(drafts->calls, 1);
    EXPECT_EQ(q().deleteTransferDraft("none"), 0);
    EXPECT_EQ(drafts->calls, 2);
    // One call in total after both statements, while the drafts listener has two: source queries
    // are not told of both changes.
    EXPECT_EQ(sources->calls, 1);
}

TEST_F(DraftStatementsTest, DeleteTakesTheSourcesWithIt) {
    insertDraft("t");
    q().insertTransferDraftSource("t", "e1", "a", std::nullopt);
    q().insertTransferDraftSource("t", "e2", "b", "v");
    // Shows that both sources exist before the delete, so the empty list afterwards is the
    // delete's doing.
    EXPECT_EQ(q().transferDraftSources("t").executeAsList().size(), 2u);
    EXPECT_EQ(q().deleteTransferDraft("t"), 1);
    EXPECT_EQ(q().transferDraft("t").executeAsOneOrNull(), std::nullopt);
    EXPECT_TRUE(q().transferDraftSources("t").executeAsList().empty());
}

// Recovery turns drafts that were in progress, or paused by BACKGROUND or NETWORK, into PAUSED
// with PROCESS_RESTART. A pause by the user stays as it is, and so does one already marked
// PROCESS_RESTART, which keeps its old time.
TEST_F(DraftStatementsTest, RecoveryPausesOnlyInterruptedDrafts) {
    struct Row {
        const char* id;
        const char* state;
        std::optional<std::string_view> reason;
        bool recovered;
    };
    const Row rows[] = {
        {"q", "QUEUED", std::nullopt, true},
        {"c", "CONNECTING", std::nullopt, true},
        {"v", "AWAITING_VERIFICATION", std::nullopt, true},
        {"b", "PAUSED", "BACKGROUND", true},
        {"n", "PAUSED", "NETWORK", true},
        {"u", "PAUSED", "USER", false},
        {"r", "PAUSED", "PROCESS_RESTART", false},
        {"d", "DRAFT", std::nullopt, false},
        {"f", "FAILED", std::nullopt, false},
        {"x", "CANCELLED", std::nullopt, false},
    };
    for (const Row& row : rows) {
        insertDraft(row.id);
        // Gives each row a failure and the time 200, so the checks can tell a recovered row (900)
        // from an untouched one (200) and see that recovery keeps the failure.
        q().updateTransferDraftState(row.state, row.reason, "FAIL", 200, row.id);
    }
    // The expected count comes from the table, here 5 of the 10 rows, so a new row needs no second
    // edit.
    const auto recovered =
        std::count_if(std::begin(rows), std::end(rows), [](const Row& row) { return row.recovered; });
    EXPECT_EQ(q().recoverTransferDrafts(900), recovered);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const Transfer_draft stored = draft(row.id);
        EXPECT_EQ(stored.state, row.recovered ? "PAUSED" : row.state);
        EXPECT_EQ(stored.pause_reason, row.recovered ? "PROCESS_RESTART" : row.reason);
        EXPECT_EQ(stored.updated_at, row.recovered ? 900 : 200);
        EXPECT_EQ(stored.failure, "FAIL");
    }
}

TEST_F(DraftStatementsTest, DraftsComeMostRecentlyUpdatedFirstThenByTransferId) {
    insertDraft("b", 100);
    insertDraft("a", 100);
    insertDraft("c", 50);
    insertDraft("d", 10);
    // Lifts the oldest draft from 10 to 500, which puts it first. The tie at 100 goes to a before
    // b although b was inserted earlier, and c at 50 comes last.
    q().updateTransferDraftState("PAUSED", "USER", std::nullopt, 500, "d");
    std::vector<std::string> ids;
    for (const auto& row : q().allTransferDrafts().executeAsList()) {
        ids.push_back(row.transfer_id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"d", "a", "b", "c"}));
}

class HistoryStatementsTest : public StoreTest {};

TEST_F(HistoryStatementsTest, ImportAddsOnceAndNeverCorrects) {
    EXPECT_TRUE(q().legacyTransfers().executeAsList().empty());
    EXPECT_EQ(q().importLegacyTransfer("computer:f:0", "SEND", "Laptop", 100, 3, 1, 2, 4096, 1), 1);
    // Repeats the source id with all other values changed. The first import wins, so the stored
    // row still has its original values.
    EXPECT_EQ(q().importLegacyTransfer("computer:f:0", "RECEIVE", "Other", 999, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(q().legacyTransfers().executeAsList(),
              (std::vector<Transfer_legacy>{{"computer:f:0", "SEND", "Laptop", 100, 3, 1, 2, 4096, 1}}));
}

TEST_F(HistoryStatementsTest, HistoryComesLatestFirstThenBySourceId) {
    q().importLegacyTransfer("b", "SEND", "n", 100, 0, 0, 0, 0, 1);
    // Inserted after b with the same finish time, so a can come before b only through the ordering
    // by source id.
    q().importLegacyTransfer("a", "SEND", "n", 100, 0, 0, 0, 0, 0);
    q().importLegacyTransfer("c", "SEND", "n", 300, 0, 0, 0, 0, 1);
    std::vector<std::string> ids;
    for (const auto& row : q().legacyTransfers().executeAsList()) {
        ids.push_back(row.source_id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(HistoryStatementsTest, RowBreakingTheCompletedCheckIsSkipped) {
    // The last argument is the completed flag, and 2 breaks its check. The insert reports 0 rows
    // instead of throwing.
    EXPECT_EQ(q().importLegacyTransfer("x", "SEND", "n", 1, 0, 0, 0, 0, 2), 0);
    EXPECT_TRUE(q().legacyTransfers().executeAsList().empty());
}

} // namespace
} // namespace tandrel::store::testing
