/*
 * Checks what a transaction promises to its caller, to query listeners and to other threads.
 * Nested bodies join the outermost one: they commit or roll back together, and listeners hear of
 * the changes once that commit is done. The tests write through the statements of q() inside
 * db_->transaction, then read the tables back or look at a listener's count. Where threads take
 * part, a thread that just reads is joined inside the open body, while one that writes is joined
 * after it, because it waits for that body to end.
 */
#include "StoreTestSupport.h"

#include "runtime/Failure.h"
#include "store/DatabaseException.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace tandrel::store::testing {
namespace {

// The count is atomic, so a notification delivered on another thread can be counted and read
// without a data race.
struct CountingListener : QueryListener {
    void queryResultsChanged() override { ++calls; }
    std::atomic<int> calls{0};
};

// A type of its own lets a test tell the body's failure from the StateError or DatabaseException
// that the store raises itself.
struct BodyFailure : runtime::Failure {
    BodyFailure() : Failure("body failed") {}
};

class TransactionTest : public StoreTest {
protected:
    std::shared_ptr<CountingListener> listenTo(std::initializer_list<std::string_view> tables) {
        auto listener = std::make_shared<CountingListener>();
        // The span points into the initializer list, whose array lives until the end of the
        // caller's full expression. That covers this call and nothing later.
        driver_->addListener(std::span(tables.begin(), tables.size()), listener);
        return listener;
    }
};

TEST_F(TransactionTest, FailureInsideNestedTransactionRollsBackEverything) {
    try {
        db_->transaction([&] {
            // One row is written at each depth before the innermost throw, so the three reads at
            // the end show that the rows of the outer levels are undone too.
            q().insertIdentity(bytes(32, 1), bytes(32, 2), 5);
            db_->transaction([&] {
                q().upsertPeer(bytes(32, 3), "Peer", "host", 1, 9);
                db_->transaction([&] {
                    q().insertTransferDraft("t", "mdns:x", "n", bytes(1, 1), "d", 1, 1);
                    throw BodyFailure();
                });
            });
        });
        FAIL() << "the failure was swallowed";
    } catch (const BodyFailure& e) {
        EXPECT_STREQ(e.what(), "body failed");
    }
    EXPECT_EQ(q().selectIdentity().executeAsOneOrNull(), std::nullopt);
    EXPECT_TRUE(q().allPeers().executeAsList().empty());
    EXPECT_TRUE(q().allTransferDrafts().executeAsList().empty());
}

TEST_F(TransactionTest, FailingStatementInsideNestedTransactionReachesTheOutermostCaller) {
    const std::int64_t job = insertJob("t");
    try {
        db_->transaction([&] {
            // This update succeeds before the nested insert fails. Reading TRANSFERRING afterwards
            // therefore shows that a failed inner statement also undoes earlier work of the outer
            // body.
            q().updateTransferState("PAUSED", "USER", std::nullopt, std::nullopt, 2000, job);
            // No job has the id job + 1, so the entry breaks its foreign key.
            db_->transaction(
                [&] { q().insertTransferEntry(job + 1, "e", "a", "FILE", 1, std::nullopt, std::nullopt); });
        });
        FAIL() << "a foreign-key failure was swallowed";
    } catch (const DatabaseException& e) {
        EXPECT_EQ(e.code(), DatabaseException::kConstraintForeignKey);
    }
    EXPECT_EQ(q().transferById(job).executeAsOne().state, "TRANSFERRING");
}

TEST_F(TransactionTest, BodyThatSwallowsANestedFailureCannotCommit) {
    // Catching the nested failure does not save the outer transaction. The body returns normally,
    // but the commit is refused with StateError and the identity written before the nested call is
    // rolled back.
    EXPECT_THROW(db_->transaction([&] {
        q().insertIdentity(bytes(32, 1), bytes(32, 2), 5);
        try {
            db_->transaction([] { throw BodyFailure(); });
        } catch (const BodyFailure&) {
        }
    }),
                 runtime::StateError);
    EXPECT_EQ(q().selectIdentity().executeAsOneOrNull(), std::nullopt);
}

TEST_F(TransactionTest, TransactionWithResultReturnsTheBodyResult) {
    const auto changed = db_->transactionWithResult([&] {
        q().insertIdentity(bytes(32, 1), bytes(32, 2), 5);
        // The nested body sees the row that the outer one has not committed yet, and its
        // created_at of 5 travels up through both levels.
        return db_->transactionWithResult([&] { return q().selectIdentity().executeAsOne().created_at; });
    });
    EXPECT_EQ(changed, 5);
}

// How often the writing connection syncs its log (2 every commit, 1 only at checkpoints), read
// on that connection inside a transaction.
std::int64_t syncSetting(SqlDriver& driver) {
    // The start value -1 also stands for a null column, so a failed read cannot pass for a setting
    // of 1 or 2.
    std::int64_t setting = -1;
    driver.executeQuery(std::nullopt, "PRAGMA synchronous", {}, [&](const SqlCursor& row) { setting = row.getLong(0).value_or(-1); });
    return setting;
}

// A nested body has no commit of its own, so the outer mode decides. With WITH_NEXT_SYNC outside
// and SYNCED inside the setting reads 1; with the two swapped it reads 2.
TEST_F(TransactionTest, AnUnsyncedCommitLowersTheSettingForItselfAlone) {
    using enum Commit;
    struct Case {
        const char* name;
        Commit outer;
        Commit nested;
        bool fails;
        std::int64_t inside;
    };
    const Case cases[] = {
        {"synced", SYNCED, SYNCED, false, 2},
        {"with the next sync", WITH_NEXT_SYNC, WITH_NEXT_SYNC, false, 1},
        {"a joined body shares the outer commit", WITH_NEXT_SYNC, SYNCED, false, 1},
        {"an unsynced body joins a synced commit", SYNCED, WITH_NEXT_SYNC, false, 2},
        {"rolled back", WITH_NEXT_SYNC, WITH_NEXT_SYNC, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t inside = -1;
        const auto run = [&] {
            db_->transaction(
                [&] {
                    q().upsertPeer(bytes(32, 3), "Peer", "host", 1, 9);
                    // Read at the deepest point, where a nested mode would show if it had any
                    // effect.
                    db_->transaction([&] { inside = syncSetting(*driver_); }, c.nested);
                    if (c.fails) {
                        throw BodyFailure();
                    }
                },
                c.outer);
        };
        if (c.fails) {
            EXPECT_THROW(run(), BodyFailure);
        } else {
            run();
        }
        EXPECT_EQ(inside, c.inside);
        // Every later commit syncs again.
        std::int64_t after = -1;
        // No mode is given here, and 2 is expected after each case, so the lowered setting must be
        // restored when the body leaves by an exception as well as after a commit.
        db_->transaction([&] { after = syncSetting(*driver_); });
        EXPECT_EQ(after, 2);
        EXPECT_EQ(q().allPeers().executeAsList().size(), c.fails ? 0U : 1U);
        // Without this the rolled-back case would still find the peer of an earlier case and count
        // 1 instead of 0.
        q().forgetPeer(bytes(32, 3));
    }
}

TEST_F(TransactionTest, ChangeOutsideTransactionNotifiesAtOnceEvenWithoutChangedRows) {
    auto peers = listenTo({"peer"});
    auto drafts = listenTo({"transfer_draft_source"});
    // Notification follows the tables a statement names, not the rows it changed: nothing matches
    // here, the result is 0, and the count still rises to 1.
    EXPECT_EQ(q().forgetPeer(bytes(32, 1)), 0);
    EXPECT_EQ(peers->calls, 1);
    // Deleting a draft also counts as a change of transfer_draft_source, the table this listener
    // watches. The peer listener stays at 1.
    EXPECT_EQ(q().deleteTransferDraft("none"), 0);
    EXPECT_EQ(drafts->calls, 1);
    EXPECT_EQ(peers->calls, 1);
}

TEST_F(TransactionTest, ListenersHearOncePerCommitAndNeverAfterRollback) {
    auto peers = listenTo({"peer"});
    // This listener watches two tables that the same transaction changes, so a count of 1 shows
    // that it is called per commit and not per table.
    auto both = listenTo({"peer", "local_identity"});
    auto other = listenTo({"transfer_job"});

    db_->transaction([&] {
        for (int i = 0; i < 3; ++i) {
            q().forgetPeer(bytes(32, 1));
        }
        db_->transaction([&] { q().insertIdentity(bytes(32, 1), bytes(32, 2), 5); });
        q().upsertPeer(bytes(32, 3), "Peer", std::nullopt, std::nullopt, 1);
        EXPECT_EQ(peers->calls + both->calls, 0) << "notified before the commit";
    });
    EXPECT_EQ(peers->calls, 1);
    EXPECT_EQ(both->calls, 1);
    EXPECT_EQ(other->calls, 0);

    // Outside a transaction forgetPeer would notify at once. Here the pending notification is
    // dropped with the rollback, and both counts keep the 1 from the commit before.
    EXPECT_THROW(db_->transaction([&] {
        q().forgetPeer(bytes(32, 3));
        throw BodyFailure();
    }),
                 BodyFailure);
    EXPECT_EQ(peers->calls, 1);
    EXPECT_EQ(both->calls, 1);
}

TEST_F(TransactionTest, QueryListenersRegisterUnderTheSelectsTables) {
    auto listener = std::make_shared<CountingListener>();
    const auto query = q().transferDraftSources("t");
    query.addListener(listener);
    // The query reads the draft's sources and not the draft itself, so this insert leaves the
    // count at 0.
    q().insertTransferDraft("t", "mdns:x", "n", bytes(1, 1), "d", 1, 1);
    EXPECT_EQ(listener->calls, 0);
    q().insertTransferDraftSource("t", "e", "token", std::nullopt);
    EXPECT_EQ(listener->calls, 1);
    query.removeListener(listener);
    // This delete does notify listeners of the sources table, so an unchanged count shows that the
    // listener was really removed.
    q().deleteTransferDraft("t");
    EXPECT_EQ(listener->calls, 1);
}

TEST_F(TransactionTest, OtherThreadsWaitForTheWriterAndReadOnlyCommittedRows) {
    q().insertIdentity(bytes(32, 1), bytes(32, 2), 5);
    // The writer copies bodyEnded into changeSawEnd right after its statement returns. True means
    // that the statement could not finish while the body was still running.
    std::atomic<bool> bodyEnded{false};
    std::atomic<bool> changeSawEnd{false};
    std::optional<std::vector<Peer>> seenDuringTransaction;
    std::thread writer;
    db_->transaction([&] {
        q().upsertPeer(bytes(32, 3), "Peer", std::nullopt, std::nullopt, 1);
        EXPECT_EQ(q().allPeers().executeAsList().size(), 1u) << "a transaction reads its own changes";
        // Joining inside the body works because a read on another thread does not wait for the
        // open transaction. It sees the last committed state, in which the peer table is empty.
        std::thread reader([&] { seenDuringTransaction = q().allPeers().executeAsList(); });
        reader.join();
        // Its statement waits for this transaction, so a join inside the body would deadlock. The
        // thread object is declared outside for that reason.
        writer = std::thread([&] {
            q().forgetPeer(bytes(32, 3));
            changeSawEnd = bodyEnded.load();
        });
        // Gives the writer time to reach the lock; the order, not the time, is what is checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        bodyEnded = true;
    });
    writer.join();
    EXPECT_TRUE(changeSawEnd) << "a change ran while another thread held the transaction";
    ASSERT_TRUE(seenDuringTransaction.has_value());
    EXPECT_TRUE(seenDuringTransaction->empty()) << "the reading connection saw uncommitted rows";
    EXPECT_TRUE(q().allPeers().executeAsList().empty());
}

TEST_F(TransactionTest, ReadThenWriteTransactionsOnTwoHandlesBothCommit) {
    q().recoverTransfers(0); // creates the file
    // The second handle has a writing connection of its own, so a lock private to one handle could
    // not keep these two transactions apart.
    auto other = TandrelDb::create(TandrelDb::driver(dir_.path()));
    other->transaction([] {}); // opens the other handle's writing connection
    std::atomic<bool> started{false};
    std::thread second;
    // An exception that leaves a thread's function ends the process, so it is carried over and
    // checked after the join.
    std::exception_ptr secondFailure;
    db_->transaction([&] {
        q().importLegacyTransfer("a", "SEND", "n", 1, 0, 0, 0, 0, 1);
        second = std::thread([&] {
            started = true;
            try {
                other->transaction([&] {
                    // The count goes into the new id and so records what this transaction saw.
                    // After the first commit it is 1 and the id is b1; a read from before that
                    // commit would give b0.
                    const auto count = other->tandrelQueries().legacyTransfers().executeAsList().size();
                    other->tandrelQueries().importLegacyTransfer("b" + std::to_string(count), "SEND", "n", 2, 0, 0, 0,
                                                                 0, 1);
                });
            } catch (...) {
                secondFailure = std::current_exception();
            }
        });
        // Once the thread is known to run, the sleep gives it time to reach its transaction while
        // this one is still open.
        while (!started) {
            std::this_thread::yield();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    second.join();
    ASSERT_EQ(secondFailure, nullptr) << "the waiting transaction failed";
    const auto rows = q().legacyTransfers().executeAsList();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].source_id, "b1") << "the second transaction read before the first committed";
}

TEST_F(TransactionTest, OneRowExecutionsNameTheQuery) {
    q().upsertPeer(bytes(32, 1), "A", std::nullopt, std::nullopt, 1);
    q().upsertPeer(bytes(32, 2), "B", std::nullopt, std::nullopt, 1);
    try {
        // No row would be acceptable here, but two rows are an error and the first one is not
        // returned.
        q().allPeers().executeAsOneOrNull();
        FAIL() << "two rows read as one";
    } catch (const runtime::StateError& e) {
        EXPECT_STREQ(e.what(), "result set returned more than 1 row for Tandrel:allPeers");
    }
    EXPECT_EQ(q().transferById(1).executeAsOneOrNull(), std::nullopt);
    try {
        // The same empty result is nullopt with executeAsOneOrNull and a NullValueError with
        // executeAsOne.
        q().transferById(1).executeAsOne();
        FAIL() << "no row read as one";
    } catch (const NullValueError& e) {
        EXPECT_STREQ(e.what(), "result set returned null for Tandrel:transferById");
        EXPECT_EQ(e.typeName(), "NullValueError");
    }
    EXPECT_EQ(q().transferById(1).toString(), "Tandrel:transferById");
}

TEST_F(TransactionTest, SelectsTakeAMappingFunctionOfTheColumns) {
    q().upsertPeer(bytes(32, 1), "A", "host", 7, 1);
    // The function receives the columns of one row in order, with nullable ones as optionals. Id
    // 1, name A, host and port 7 join into 1Ahost7.
    const auto names = q().allPeers([](std::int64_t id, const SqlBytes&, const std::string& name,
                                       const std::optional<std::string>& host, std::optional<std::int64_t> port,
                                       std::int64_t, std::int64_t, std::int64_t) {
                              return std::to_string(id) + name + host.value_or("-") + std::to_string(port.value_or(0));
                          })
                           .executeAsList();
    EXPECT_EQ(names, std::vector<std::string>{"1Ahost7"});
    const auto query = q().transferChunks(4, "e", [](auto, auto, auto idx, auto, auto) { return idx; });
    // A query keeps its bound arguments as readable fields, also when a mapping function replaces
    // the row type.
    EXPECT_EQ(query.job_id, 4);
    EXPECT_EQ(query.entry_id, "e");
    EXPECT_TRUE(query.executeAsList().empty());
}

TEST_F(TransactionTest, ClosedHandleRefusesOperations) {
    // Puts the handle to use before it is closed. The calls after the close cover a write, a read
    // and an empty transaction.
    q().recoverTransfers(0);
    driver_->close();
    EXPECT_THROW(q().recoverTransfers(0), runtime::StateError);
    EXPECT_THROW(q().allPeers().executeAsList(), runtime::StateError);
    EXPECT_THROW(db_->transaction([] {}), runtime::StateError);
}

} // namespace
} // namespace tandrel::store::testing
