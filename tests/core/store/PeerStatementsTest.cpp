/*
 * Runs the statements for the local identity and the peers directly through q(). A peer row is
 * kept when its peer is forgotten: the trusted flag is cleared and the trust epoch moves on, so
 * work begun under earlier trust can be told from current trust. The tests follow a key through
 * upsert, forget and upsert again, and check the returned row counts against the stored row.
 */
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

namespace tandrel::store::testing {
namespace {

class PeerStatementsTest : public StoreTest {
protected:
    // Reads the row whether or not the peer is trusted, whereas peerByKey finds nothing once the
    // peer is forgotten.
    Peer record(std::uint8_t fill) { return q().peerRecordByKey(bytes(32, fill)).executeAsOne(); }
};

TEST_F(PeerStatementsTest, IdentityIsInsertedOnceAndNeverReplaced) {
    EXPECT_EQ(q().selectIdentity().executeAsOneOrNull(), std::nullopt);
    EXPECT_EQ(q().insertIdentity(bytes(32, 1), bytes(32, 2), 100), 1);
    // The identity has one row, with id 1. A second insert reports 0 and leaves the first keys and
    // time in place.
    EXPECT_EQ(q().insertIdentity(bytes(32, 3), bytes(32, 4), 200), 0);
    EXPECT_EQ(q().selectIdentity().executeAsOne(), (Local_identity{1, bytes(32, 1), bytes(32, 2), 100}));
}

TEST_F(PeerStatementsTest, UpsertOfANewKeyTrustsItAtEpoch1) {
    EXPECT_EQ(q().upsertPeer(bytes(32, 1), "Laptop", "10.0.0.2", 4242, 100), 1);
    EXPECT_EQ(record(1), (Peer{1, bytes(32, 1), "Laptop", "10.0.0.2", 4242, 100, 1, 1}));
}

TEST_F(PeerStatementsTest, UpsertOfATrustedKeyKeepsPairingTimeAndEpoch) {
    q().upsertPeer(bytes(32, 1), "Laptop", "10.0.0.2", 4242, 100);
    // Name and endpoint are overwritten, and the missing host and port clear the old ones. The new
    // time 500 is ignored, so the pairing time stays 100.
    EXPECT_EQ(q().upsertPeer(bytes(32, 1), "Renamed", std::nullopt, std::nullopt, 500), 1);
    EXPECT_EQ(record(1), (Peer{1, bytes(32, 1), "Renamed", std::nullopt, std::nullopt, 100, 1, 1}));
}

TEST_F(PeerStatementsTest, ForgetAndUpsertAgainMoveTheEpoch) {
    q().upsertPeer(bytes(32, 1), "Laptop", std::nullopt, std::nullopt, 100);
    EXPECT_EQ(q().forgetPeer(bytes(32, 1)), 1);
    EXPECT_EQ(record(1).trust_epoch, 2);
    EXPECT_EQ(record(1).trusted, 0);
    // Forgetting again changes nothing, so the epoch moves once per loss of trust: 1 when paired,
    // 2 when forgotten, and 3 after the upsert below.
    EXPECT_EQ(q().forgetPeer(bytes(32, 1)), 0);
    EXPECT_EQ(record(1).trust_epoch, 2);

    EXPECT_EQ(q().peerByKey(bytes(32, 1)).executeAsOneOrNull(), std::nullopt);
    EXPECT_TRUE(q().allPeers().executeAsList().empty());
    EXPECT_EQ(q().latestPeer().executeAsOneOrNull(), std::nullopt);

    EXPECT_EQ(q().upsertPeer(bytes(32, 1), "Laptop", "h", 1, 700), 1);
    EXPECT_EQ(record(1), (Peer{1, bytes(32, 1), "Laptop", "h", 1, 700, 1, 3}));
    EXPECT_EQ(q().peerByKey(bytes(32, 1)).executeAsOne(), record(1));
}

TEST_F(PeerStatementsTest, EndpointIsWrittenOnlyForTheCurrentTrust) {
    q().upsertPeer(bytes(32, 1), "Laptop", std::nullopt, std::nullopt, 100);
    // The last two arguments are the peer id and the epoch the caller knows. Epoch 2 does not
    // match the current 1, so nothing is written.
    EXPECT_EQ(q().updatePeerEndpoint("old", 1, 1, 2), 0);
    EXPECT_EQ(q().updatePeerEndpoint("host", 9, 1, 1), 1);
    EXPECT_EQ(record(1).last_host, "host");
    EXPECT_EQ(record(1).last_port, 9);
    q().forgetPeer(bytes(32, 1));
    // The epoch now matches, as forgetting moved it to 2, but the peer is no longer trusted and
    // the write is still refused.
    EXPECT_EQ(q().updatePeerEndpoint("late", 2, 1, 2), 0);
    EXPECT_EQ(record(1).last_host, "host");
}

TEST_F(PeerStatementsTest, TrustedPeersComeNewestPairingFirstThenLargerId) {
    q().upsertPeer(bytes(32, 1), "A", std::nullopt, std::nullopt, 100);
    q().upsertPeer(bytes(32, 2), "B", std::nullopt, std::nullopt, 300);
    q().upsertPeer(bytes(32, 3), "C", std::nullopt, std::nullopt, 300);
    q().upsertPeer(bytes(32, 4), "D", std::nullopt, std::nullopt, 900);
    // D has the newest pairing but drops out once forgotten. B and C tie at 300, so the larger id
    // puts C first.
    q().forgetPeer(bytes(32, 4));

    std::vector<std::string> names;
    for (const Peer& peer : q().allPeers().executeAsList()) {
        names.push_back(peer.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_EQ(q().latestPeer().executeAsOne().name, "C");
}

TEST_F(PeerStatementsTest, UpsertWhoseUpdateFailsLeavesNoInsertedRow) {
    // The trigger makes the update step fail even for a new key. The row inserted just before it
    // must be undone with it.
    driver_->execute(std::nullopt,
                     "CREATE TRIGGER refuse_update BEFORE UPDATE ON peer BEGIN SELECT RAISE(ABORT, 'refused'); END",
                     {});
    EXPECT_THROW(q().upsertPeer(bytes(32, 1), "A", std::nullopt, std::nullopt, 100), DatabaseException);
    EXPECT_EQ(q().peerRecordByKey(bytes(32, 1)).executeAsOneOrNull(), std::nullopt);
}

} // namespace
} // namespace tandrel::store::testing
