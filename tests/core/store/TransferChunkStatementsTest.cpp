/*
 * Exercises the statements that store, list and remove the chunk checkpoints of a transfer entry.
 * A checkpoint is found by job, entry and index together: a second put on the same three replaces
 * the first, and a removal leaves other entries alone. Most results are checked by reading the
 * indexes back through transferChunks.
 */
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

namespace tandrel::store::testing {
namespace {

class TransferChunkStatementsTest : public StoreTest {
protected:
    void SetUp() override {
        // The job has to come first because its entries refer to it by foreign key. Entry b serves
        // as the neighbour that changes to a must not reach.
        job_ = insertJob("t");
        for (const char* id : {"a", "b"}) {
            q().insertTransferEntry(job_, id, id, "FILE", 100, std::nullopt, std::nullopt);
        }
    }
    // Keeps the order in which the query returns the rows and does not sort, so that the order
    // itself can be tested.
    std::vector<std::int64_t> indexes(std::int64_t job, std::string_view entry) {
        std::vector<std::int64_t> result;
        for (const auto& chunk : q().transferChunks(job, entry).executeAsList()) {
            result.push_back(chunk.idx);
        }
        return result;
    }

    std::int64_t job_ = 0;
};

TEST_F(TransferChunkStatementsTest, PutReplacesTheCheckpointOfAnIndex) {
    EXPECT_EQ(q().putTransferChunk(job_, "a", 0, 100, bytes(32, 1)), 1);
    // The second put changes both size and digest, and the single row left holds both new values.
    q().putTransferChunk(job_, "a", 0, 50, bytes(32, 2));
    EXPECT_EQ(q().transferChunks(job_, "a").executeAsList(),
              (std::vector<Transfer_chunk>{{job_, "a", 0, 50, bytes(32, 2)}}));
}

TEST_F(TransferChunkStatementsTest, CheckpointsComeInIndexOrder) {
    // Stored as 2, 0, 1 so that insertion order cannot be mistaken for index order.
    for (const std::int64_t idx : {2, 0, 1}) {
        q().putTransferChunk(job_, "a", idx, 10, bytes(32, 1));
    }
    EXPECT_EQ(indexes(job_, "a"), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_TRUE(indexes(job_, "b").empty());
}

TEST_F(TransferChunkStatementsTest, PutRefusesADigestThatIsNot32BytesOrAMissingEntry) {
    struct Row {
        const char* name;
        std::string entry;
        std::size_t digestSize;
        int code;
    };
    const Row rows[] = {
        {"31-byte digest", "a", 31, DatabaseException::kConstraintCheck},
        {"33-byte digest", "a", 33, DatabaseException::kConstraintCheck},
        {"empty digest", "a", 0, DatabaseException::kConstraintCheck},
        {"missing entry", "z", 32, DatabaseException::kConstraintForeignKey},
    };
    // The refused puts aim at this same index. A replace that removed the old row before failing
    // would show up in the last check.
    q().putTransferChunk(job_, "a", 0, 10, bytes(32, 1));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            q().putTransferChunk(job_, row.entry, 0, 10, bytes(row.digestSize, 2));
            ADD_FAILURE() << "stored";
        } catch (const DatabaseException& e) {
            EXPECT_EQ(e.code(), row.code);
        }
    }
    EXPECT_EQ(q().transferChunks(job_, "a").executeAsList(),
              (std::vector<Transfer_chunk>{{job_, "a", 0, 10, bytes(32, 1)}}));
}

TEST_F(TransferChunkStatementsTest, RemovalsTouchOnlyTheirEntry) {
    const std::int64_t other = insertJob("u");
    // The same entry id under another job shows that removals match on the job as well as on the
    // entry.
    q().insertTransferEntry(other, "a", "a", "FILE", 100, std::nullopt, std::nullopt);
    for (const std::int64_t idx : {0, 1, 2}) {
        q().putTransferChunk(job_, "a", idx, 10, bytes(32, 1));
        q().putTransferChunk(job_, "b", idx, 10, bytes(32, 1));
        q().putTransferChunk(other, "a", idx, 10, bytes(32, 1));
    }
    // Removals return the number of rows deleted: 0 for an index that was not stored, and later 2
    // for the indexes left after 1 is gone.
    EXPECT_EQ(q().removeTransferChunk(job_, "a", 7), 0);
    EXPECT_EQ(q().removeTransferChunk(job_, "a", 1), 1);
    EXPECT_EQ(indexes(job_, "a"), (std::vector<std::int64_t>{0, 2}));

    EXPECT_EQ(q().removeTransferChunks(job_, "a"), 2);
    EXPECT_TRUE(indexes(job_, "a").empty());
    EXPECT_EQ(indexes(job_, "b"), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(indexes(other, "a"), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(q().removeTransferChunks(job_, "a"), 0);
}

} // namespace
} // namespace tandrel::store::testing
