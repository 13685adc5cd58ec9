/*
 * Exercises the store's device identity, its peer rows and the grants that hang on them, reading
 * the database back with plain SQL so that the store's own answers are not the only evidence.
 * Trust turns on a number in each peer row, trust_epoch: a forget or a new trust moves it, while
 * renaming or pairing a trusted key again leaves it. A grant or pairing carries the epoch it began
 * with and fails its check once the row has moved on. Revocation callbacks are counted, since each
 * may run once at most. The fixture's now_ is the clock behind the stored times.
 */
#include "OpenStoreFixture.h"

#include "crypto/X25519.h"
#include "runtime/Failure.h"
#include "runtime/Text.h"
#include "session/TransportException.h"
#include "store/QueryListener.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tandrel::store::testing {
namespace {

using session::TrustRevoked;

// Counts how often a grant's revocation callback ran.
struct Revocations {
    std::atomic<int> count{0};
    // The callback holds a bare pointer to this object. The fixture's store outlives a test's
    // locals, so each grant given this callback must be revoked, closed or released by
    // store().close() before the Revocations goes out of scope.
    TrustAuthorization::Callback callback() {
        return [this] { ++count; };
    }
};

// Expects both the failure's type name and its text, so a refusal for another reason, such as a
// StateError, does not pass for lost trust.
template <class Call> void expectTrustRevoked(Call&& call) {
    expectRefusal(call, "TrustRevoked", "device trust was revoked");
}

class StoreIdentityTest : public OpenStoreTest {};

TEST_F(StoreIdentityTest, GeneratesOnceAndAlwaysReturnsTheStoredPair) {
    // Set before the first call for the identity, because that call writes the row and stamps it:
    // created_at is expected to be 4242 below.
    now_ = 4'242;
    int generated = 0;
    const auto generate = [&] {
        ++generated;
        return crypto::X25519::keyPair();
    };
    const KeyPair first = store().identity(generate);
    const KeyPair second = store().identity(generate);
    EXPECT_EQ(generated, 1);
    EXPECT_EQ(first.publicKey(), second.publicKey());
    EXPECT_TRUE(std::ranges::equal(first.privateKey(), second.privateKey()));
    // SQLite's hex() prints capitals, so lower() brings the stored key into the form it is
    // compared in.
    EXPECT_EQ(shell("SELECT id, created_at, lower(hex(static_public)) FROM local_identity;"),
              "1|4242|" + runtime::hex(first.publicKey()) + "\n");

    // A reopened store has no pair in memory, so an equal private key here must have come from the
    // file, and the generator must stay at one call.
    reopen();
    EXPECT_TRUE(std::ranges::equal(store().identity(generate).privateKey(), first.privateKey()));
    EXPECT_EQ(generated, 1);
}

// Read once per store: a connection never goes to the database, nor waits on its writer, for it.
TEST_F(StoreIdentityTest, TheIdentityIsReadFromTheDatabaseOnce) {
    int generated = 0;
    const auto generate = [&] {
        ++generated;
        return crypto::X25519::keyPair();
    };
    const KeyPair first = store().identity(generate);
    // Removes the row behind the store's back. Were the next call to read the table again, it
    // would find nothing and generate a second pair, taking the count to 2.
    shell("DELETE FROM local_identity;");
    const KeyPair again = store().identity(generate);
    EXPECT_EQ(generated, 1);
    EXPECT_EQ(again.publicKey(), first.publicKey());
}

TEST_F(StoreIdentityTest, RefusesAStoredKeyOfTheWrongLengthAndStoresNothingWhenGenerationFails) {
    expectRefusal([&] { store().identity([]() -> KeyPair { throw runtime::StateError("no randomness"); }); },
                  "StateError", "no randomness");
    // The generator throws before there is a pair to save, so the table must hold no half-made
    // row.
    EXPECT_EQ(shell("SELECT count(*) FROM local_identity;"), "0\n");

    // The private half has its full 32 bytes and only the public half is short, which ties the
    // refusal to the public key.
    shell("INSERT INTO local_identity(id, static_private, static_public, created_at) "
          "VALUES (1, zeroblob(32), zeroblob(31), 1);");
    // This generator would succeed, so the refusal shows that a malformed row is reported and not
    // quietly replaced by a new identity. The length read afterwards is still 31.
    expectRefusal([&] { store().identity([] { return crypto::X25519::keyPair(); }); }, "ArgumentError",
                  "publicKey must be 32 bytes, was 31");
    EXPECT_EQ(shell("SELECT length(static_public) FROM local_identity;"), "31\n");
}

class StorePeerTest : public OpenStoreTest {};

TEST_F(StorePeerTest, UpsertKeepsPairingTimeAndEpochOfATrustedRowAndReplacesItsAddress) {
    now_ = 10;
    const Peer created = store().upsertPeer(key(1), "Salon", "192.168.1.4", 4040);
    EXPECT_EQ(created.trusted, 1);
    EXPECT_EQ(created.trust_epoch, 1);
    EXPECT_EQ(created.paired_at, 10);
    EXPECT_EQ(created.last_host, "192.168.1.4");
    EXPECT_EQ(created.last_port, 4040);

    // The second upsert comes later and without an address. The row is still trusted, so paired_at
    // stays 10 and the epoch stays 1, but the omitted host and port clear the stored ones instead
    // of keeping them.
    now_ = 20;
    const Peer renamed = store().upsertPeer(key(1), "Mutfak");
    EXPECT_EQ(renamed.id, created.id);
    EXPECT_EQ(renamed.name, "Mutfak");
    EXPECT_EQ(renamed.last_host, std::nullopt);
    EXPECT_EQ(renamed.last_port, std::nullopt);
    EXPECT_EQ(renamed.paired_at, 10);
    EXPECT_EQ(renamed.trust_epoch, 1);
}

TEST_F(StorePeerTest, ListsTrustedPeersLatestPairingFirstThenHigherIdFirst) {
    // A and B share the pairing time 5 so that only their ids can order them; C is earlier at 3.
    // D, at 9, would lead the list if the forget did not take it out.
    now_ = 5;
    const Peer a = trustPeer(1, "A");
    const Peer b = trustPeer(2, "B");
    now_ = 3;
    trustPeer(3, "C");
    now_ = 9;
    trustPeer(4, "D");
    store().forgetPeer(identity(4));

    std::vector<std::string> names;
    for (const auto& peer : store().peers()) {
        names.push_back(peer.name);
    }
    // B precedes A by its higher id, then C by its earlier time. latestPeer() must agree with the
    // head of this order.
    EXPECT_EQ(names, (std::vector<std::string>{"B", "A", "C"}));
    EXPECT_EQ(store().latestPeer(), b);
    EXPECT_EQ(store().peerByKey(key(4)), std::nullopt);
    EXPECT_EQ(store().peerByKey(key(1)), a);
}

// Pair, forget, pair again, forget again: the epoch counts 1, 2, 3, 4, and every forget revokes
// each live grant of that key exactly once, while grants of other keys stay live until close.
TEST_F(StorePeerTest, PairForgetAndPairAgainMovesTheEpochAndRevokesEachGrantOnce) {
    Revocations first;
    Revocations second;
    Revocations other;
    Revocations later;

    now_ = 100;
    const Peer paired = trustPeer(1);
    EXPECT_EQ(paired.trust_epoch, 1);
    const auto grantA = store().authorize(paired, first.callback());
    const auto grantB = store().authorize(paired, second.callback());
    // The control: a grant of another key, which must stay live through both forgets of key 1 and
    // end only with the store.
    const auto otherGrant = store().authorize(trustPeer(2), other.callback());

    EXPECT_TRUE(store().forgetPeer(identity(1)));
    // A forget keeps the row and its id, clears trusted and moves the epoch from 1 to 2, so values
    // read before it can be told from later ones.
    EXPECT_EQ(shell("SELECT trusted, trust_epoch FROM peer WHERE name = 'Salon' AND id = 1;"), "0|2\n");
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(second.count, 1);
    EXPECT_EQ(other.count, 0);
    EXPECT_TRUE(grantA->isRevoked());
    expectTrustRevoked([&] { grantA->check(); });
    EXPECT_NO_THROW(otherGrant->check());
    EXPECT_EQ(store().peerByKey(key(1)), std::nullopt);

    // A second forget finds no trusted row, keeps the epoch and runs no callback again.
    EXPECT_FALSE(store().forgetPeer(identity(1)));
    EXPECT_EQ(shell("SELECT trust_epoch FROM peer WHERE id = 1;"), "2\n");
    EXPECT_EQ(first.count, 1);

    now_ = 200;
    // A pairing may begin on an untrusted row and pins the epoch found there, 2. Trusting through
    // it moves the row to 3, keeps the id and takes the new time, because the earlier trust had
    // ended.
    const auto pairing = store().beginPairing(identity(1), [] {});
    EXPECT_EQ(pairing->epoch(), 2);
    const Peer again = store().trust(*pairing, "Salon");
    pairing->close();
    EXPECT_EQ(again.id, paired.id);
    EXPECT_EQ(again.trust_epoch, 3);
    EXPECT_EQ(again.paired_at, 200);
    // The key is trusted again, but this Peer value still carries epoch 1 while the row is at 3.
    // The refusal must register nothing, so the single run counted in later comes from grantC
    // alone.
    expectTrustRevoked([&] { store().authorize(paired, later.callback()); });

    const auto grantC = store().authorize(again, later.callback());
    EXPECT_TRUE(store().forgetPeer(identity(1)));
    EXPECT_EQ(shell("SELECT trusted, trust_epoch FROM peer WHERE id = 1;"), "0|4\n");
    EXPECT_EQ(later.count, 1);
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(second.count, 1);

    // Only otherGrant is still live here, so the close runs its callback and no other; the
    // remaining counts stay at 1.
    store().close();
    EXPECT_EQ(other.count, 1);
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(later.count, 1);
    grantA->close();
    grantB->close();
    grantC->close();
    otherGrant->close();
}

TEST_F(StorePeerTest, ForgettingAnUnknownKeyStillRevokesItsPairing) {
    Revocations revocations;
    // Key 9 has no row, so the pairing pins epoch 0 and does not require trust. The forget returns
    // false for want of a trusted row, yet ends the pairing, and neither call creates a row.
    const auto pairing = store().beginPairing(identity(9), revocations.callback());
    EXPECT_EQ(pairing->epoch(), 0);
    EXPECT_FALSE(pairing->requiresTrust());
    EXPECT_FALSE(store().forgetPeer(identity(9)));
    EXPECT_EQ(revocations.count, 1);
    EXPECT_EQ(shell("SELECT count(*) FROM peer;"), "0\n");
}

TEST_F(StorePeerTest, AStalePeerValueIsRefusedAndLeavesNoGrant) {
    const Peer stale = trustPeer(1);
    store().forgetPeer(identity(1));
    Revocations revocations;
    expectTrustRevoked([&] { store().authorize(stale, revocations.callback()); });
    // Had the refused authorize left a grant in the live list, this close would run its callback
    // and the count would be 1.
    store().close();
    EXPECT_EQ(revocations.count, 0);
}

TEST_F(StorePeerTest, TrustCommitsAPairingOnceAtTheNextEpoch) {
    struct Row {
        const char* name;
        std::optional<int> forgetsBefore; // none: no row before the pairing
        // The epoch a pairing finds when it begins, and below it the epoch once trust() has
        // committed. For the forgotten key, trusting gives 1 and forgetting 2, so it pins 2 and
        // commits at 3; for the trusted key both are 1.
        std::int64_t pinned;
        std::int64_t after;
        // Holds only where the commit leaves the epoch alone: a pairing whose own commit moves the
        // row from 0 to 1, or from 2 to 3, no longer matches what it pinned.
        bool pairingStaysValid;
    };
    const Row rows[] = {
        {"new key", std::nullopt, 0, 1, false},
        {"trusted key", 0, 1, 1, true},
        {"forgotten key", 1, 2, 3, false},
    };
    std::uint8_t fill = 10;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Gives each row a key of its own (11, 12, 13), so no case inherits the epoch another has
        // left.
        ++fill;
        if (row.forgetsBefore) {
            trustPeer(fill, "Before");
            if (*row.forgetsBefore > 0) {
                store().forgetPeer(identity(fill));
            }
        }
        const auto pairing = store().beginPairing(identity(fill), [] {});
        EXPECT_EQ(pairing->epoch(), row.pinned);
        const Peer trusted = store().trust(*pairing, "After", "10.0.0.2", 7000);
        EXPECT_EQ(trusted.trust_epoch, row.after);
        EXPECT_EQ(trusted.trusted, 1);
        EXPECT_EQ(trusted.name, "After");
        if (row.pairingStaysValid) {
            EXPECT_NO_THROW(pairing->check());
        } else {
            expectTrustRevoked([&] { pairing->check(); });
        }
        pairing->close();
    }
}

TEST_F(StorePeerTest, OfTwoPairingsOfOneNewKeyOnlyTheFirstCommits) {
    // Both pairings pin epoch 0. The first commit moves the row to 1, so the second no longer
    // matches and must change neither name nor epoch.
    const auto one = store().beginPairing(identity(5), [] {});
    const auto two = store().beginPairing(identity(5), [] {});
    store().trust(*one, "First");
    expectTrustRevoked([&] { store().trust(*two, "Second"); });
    EXPECT_EQ(shell("SELECT name, trust_epoch FROM peer;"), "First|1\n");
    one->close();
    two->close();
}

TEST_F(StorePeerTest, RemembersTheEndpointOnlyOfACurrentPeer) {
    const Peer peer = trustPeer(1);
    // Storing an endpoint is no change of trust: host and port are written and the epoch stays 1.
    store().rememberEndpoint(peer, device::DeviceEndpoint("fe80::1%en0", 5050));
    EXPECT_EQ(shell("SELECT last_host, last_port, trust_epoch FROM peer;"), "fe80::1%en0|5050|1\n");

    store().forgetPeer(identity(1));
    // Forget and upsert take the epoch from 1 through 2 to 3, and the upsert without an address
    // clears the endpoint. The old Peer value still says 1, so its write is refused and both
    // columns print empty.
    store().upsertPeer(key(1), "Salon");
    expectTrustRevoked([&] { store().rememberEndpoint(peer, device::DeviceEndpoint("10.0.0.9", 1)); });
    EXPECT_EQ(shell("SELECT last_host, last_port, trust_epoch FROM peer;"), "||3\n");
}

// A change of trust marks the grants it ends before it commits: whoever learns of the commit, as a
// listener of the table does right after it, finds them failing already, before any callback ran.
TEST_F(StorePeerTest, GrantsThatAChangeOfTrustEndsFailFromItsCommitOn) {
    struct Row {
        const char* name;
        // The grant to watch, then the change that ends it.
        std::function<std::shared_ptr<TrustAuthorization>(Store&, const TrustAuthorization::Callback&)> grant;
        std::function<void(Store&)> change;
    };
    // Yields a pairing pinned at epoch 2 on an untrusted row, so whatever trusts the key next,
    // moving it to 3, ends the pairing.
    const auto forgottenPairing = [](Store& store, const TrustAuthorization::Callback& revoked) {
        store.upsertPeer(key(1), "Salon");
        store.forgetPeer(identity(1));
        return store.beginPairing(identity(1), revoked);
    };
    const Row rows[] = {
        {"forgotten",
         [](Store& store, const TrustAuthorization::Callback& revoked) {
             return store.authorize(store.upsertPeer(key(1), "Salon"), revoked);
         },
         [](Store& store) { EXPECT_TRUE(store.forgetPeer(identity(1))); }},
        {"trusted anew", forgottenPairing, [](Store& store) { store.upsertPeer(key(1), "Salon"); }},
        {"trusted anew by another pairing", forgottenPairing,
         [](Store& store) {
             const auto other = store.beginPairing(identity(1), [] {});
             store.trust(*other, "Salon");
             other->close();
         }},
    };
    struct Listener final : QueryListener {
        // Must be set before the listener is registered: calling an empty std::function throws
        // std::bad_function_call.
        std::function<void()> changed;
        void queryResultsChanged() override { changed(); }
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir own;
        // The driver is made here and handed to the store, since the listener has to sit on the
        // same driver the store commits through.
        const auto driver = TandrelDb::driver(own.path());
        const auto store = Store::create(driver, [] { return std::int64_t{1'000}; });
        Revocations revocations;
        const auto grant = row.grant(*store, revocations.callback());
        int told = 0;
        int passed = 0;
        const auto listener = std::make_shared<Listener>();
        listener->changed = [&] {
            ++told;
            try {
                grant->check();
                ++passed;
            } catch (const TrustRevoked&) {
            }
            EXPECT_TRUE(grant->withdrawn());
        };
        const std::string_view tables[] = {"peer"};
        // Registered only after the grant exists, so the writes to peer that set up the case are
        // not reported to it.
        driver->addListener(tables, listener);
        row.change(*store);
        driver->removeListener(tables, listener);
        // Without this, passed == 0 would also hold if the listener had never been told of
        // anything.
        EXPECT_GE(told, 1);
        EXPECT_EQ(passed, 0);
        expectTrustRevoked([&] { grant->check(); });
        grant->close();
        store->close();
    }
}

// A grant's check reads no database: a change made through another store on the same file must
// reach it in that very call, one made elsewhere or one that leaves trust as it was must not. The
// other store runs no callback of this one's grants.
TEST_F(StorePeerTest, AChangeThroughAnotherHandleIsSeenAtTheNextCheck) {
    struct Row {
        const char* name;
        bool sameFile;
        std::function<void(Store&)> change;
        bool trustedHolds;
        bool pairingHolds;
    };
    TempDir elsewhere;
    const Row rows[] = {
        {"forgotten", true, [&](Store& other) { EXPECT_TRUE(other.forgetPeer(identity(1))); }, false, false},
        {"forgotten and trusted anew", true,
         [&](Store& other) {
             other.forgetPeer(identity(1));
             other.upsertPeer(key(1), "Salon");
         },
         false, false},
        {"renamed, its endpoint remembered", true,
         [&](Store& other) {
             // Read through the other handle so that the value carries the current epoch;
             // rememberEndpoint refuses a stale one.
             const auto peer = other.peerByKey(key(1));
             ASSERT_TRUE(peer.has_value());
             other.renamePeer(identity(1), "Kitchen");
             other.rememberEndpoint(*peer, device::DeviceEndpoint("10.0.0.3", 9));
         },
         true, true},
        {"paired again while trusted", true, [&](Store& other) { other.upsertPeer(key(1), "Salon"); }, true, true},
        {"forgotten in another database", false,
         [&](Store& other) {
             other.upsertPeer(key(1), "Salon");
             EXPECT_TRUE(other.forgetPeer(identity(1)));
         },
         true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Ends whatever trust the previous row left behind, so each case starts from a newly
        // trusted key. On the first pass there is nothing to forget, which is why the result is
        // not checked.
        store().forgetPeer(identity(1));
        const Peer peer = trustPeer(1);
        Revocations revocations;
        const auto trusted = store().authorize(peer, revocations.callback());
        // Begun while the key is trusted, so it pins the same epoch as the grant, and a change
        // that moves the epoch ends both.
        const auto pairing = store().beginPairing(identity(1), revocations.callback());
        {
            const auto other = openStore(row.sameFile ? dir_.path() : elsewhere.path());
            row.change(*other);
            other->close();
        }
        if (row.trustedHolds) {
            EXPECT_NO_THROW(trusted->check());
        } else {
            expectTrustRevoked([&] { trusted->check(); });
        }
        if (row.pairingHolds) {
            EXPECT_NO_THROW(pairing->check());
        } else {
            expectTrustRevoked([&] { pairing->check(); });
        }
        // Withdrawn, as a session asks once it has ended, whatever ended it.
        EXPECT_EQ(trusted->withdrawn(), !row.trustedHolds);
        EXPECT_EQ(pairing->withdrawn(), !row.pairingHolds);
        // Withdrawn and revoked differ: the check has noticed the moved epoch, but this store has
        // revoked nothing itself, so isRevoked() stays false and no callback has run.
        EXPECT_FALSE(trusted->isRevoked());
        EXPECT_EQ(revocations.count, 0);
        // Both must be closed before the loop goes round: the next forgetPeer would otherwise run
        // callbacks pointing at a Revocations that is already destroyed.
        trusted->close();
        pairing->close();
    }
}

TEST_F(StorePeerTest, AFailingCallbackKeepsTheForgetAndTheOtherRevocations) {
    const Peer peer = trustPeer(1);
    Revocations after;
    const auto failing = store().authorize(peer, [] { throw runtime::StateError("first"); });
    const auto alsoFailing = store().authorize(peer, [] { throw runtime::StateError("second"); });
    const auto quiet = store().authorize(peer, after.callback());
    // Caught by hand because the suppressed failures need a look: the first callback's error is
    // raised, and the second's travels inside it.
    try {
        store().forgetPeer(identity(1));
        ADD_FAILURE() << "the callback's failure was not raised";
    } catch (const runtime::StateError& failure) {
        EXPECT_STREQ(failure.what(), "first");
        ASSERT_EQ(failure.suppressed().size(), 1u);
    }
    EXPECT_TRUE(failing->isRevoked());
    EXPECT_TRUE(alsoFailing->isRevoked());
    EXPECT_EQ(after.count, 1);
    // The row was committed as forgotten although the call threw, so a caller must not take the
    // exception to mean the peer is still trusted.
    EXPECT_EQ(shell("SELECT trusted, trust_epoch FROM peer;"), "0|2\n");
}

class StoreCloseTest : public OpenStoreTest {};

TEST_F(StoreCloseTest, RevokesEveryGrantOnceClosesTheHandleAndRefusesNewGrants) {
    const Peer peer = trustPeer(1);
    Revocations one;
    Revocations two;
    Revocations after;
    const auto grant = store().authorize(peer, one.callback());
    const auto pairing = store().beginPairing(identity(2), two.callback());
    store().close();
    // A second close must do nothing: both counts stay at 1.
    store().close();
    EXPECT_EQ(one.count, 1);
    EXPECT_EQ(two.count, 1);
    expectTrustRevoked([&] { grant->check(); });
    // The row is still trusted at the epoch of this Peer value; the refusal comes from the closed
    // store alone, and its callback is never registered.
    expectTrustRevoked([&] { store().authorize(peer, after.callback()); });
    EXPECT_EQ(after.count, 0);
    EXPECT_THROW(store().peers(), runtime::Failure);
}

TEST_F(StoreCloseTest, AFailingCallbackStillClosesTheHandleAndTheOthersStillRun) {
    const Peer peer = trustPeer(1);
    Revocations after;
    // The returned grant is dropped at once, yet its callback still runs at the close: a caller
    // need not hold on to a grant for it to be revoked.
    store().authorize(peer, [] { throw runtime::StateError("callback failed"); });
    store().authorize(peer, after.callback());
    expectRefusal([&] { store().close(); }, "StateError", "callback failed");
    EXPECT_EQ(after.count, 1);
    EXPECT_THROW(store().peers(), runtime::Failure);
}

class TrustAuthorizationTest : public OpenStoreTest {};

TEST_F(TrustAuthorizationTest, RevokesAndClosesOnceEach) {
    const Peer peer = trustPeer(1);
    Revocations revocations;
    const auto grant = store().authorize(peer, revocations.callback());
    EXPECT_EQ(grant->identity(), identity(1));
    EXPECT_EQ(grant->epoch(), 1);
    EXPECT_TRUE(grant->requiresTrust());

    grant->revoke();
    // A repeated revoke() is silent and the callback has run once; the same goes for the second
    // close() below.
    grant->revoke();
    EXPECT_EQ(revocations.count, 1);
    EXPECT_TRUE(grant->isRevoked());
    EXPECT_TRUE(grant->withdrawn());
    grant->close();
    grant->close();

    // Closed: no longer in the live list, so neither a forget nor the close runs it again.
    store().forgetPeer(identity(1));
    store().close();
    EXPECT_EQ(revocations.count, 1);
}

TEST_F(TrustAuthorizationTest, AClosedGrantFailsItsChecksWithoutEverBeingRevoked) {
    const Peer peer = trustPeer(1);
    Revocations revocations;
    const auto grant = store().authorize(peer, revocations.callback());
    EXPECT_NO_THROW(grant->check());
    // Closing is the holder's own release, not a loss of trust: check() fails from now on, but
    // isRevoked() and withdrawn() stay false, and the later forget finds no grant to call back.
    grant->close();
    expectTrustRevoked([&] { grant->check(); });
    EXPECT_FALSE(grant->isRevoked());
    EXPECT_FALSE(grant->withdrawn());
    store().forgetPeer(identity(1));
    EXPECT_EQ(revocations.count, 0);
}

TEST_F(TrustAuthorizationTest, AGrantThatOutlivesItsStoreFailsItsChecks) {
    const Peer peer = trustPeer(1);
    const auto grant = store().authorize(peer, [] {});
    // Destroys the store while the grant is still held. The grant must then fail its check with
    // the usual refusal, and closing it must work without the store.
    store_.reset();
    expectTrustRevoked([&] { grant->check(); });
    grant->close();
}

// Grants registered and closed from several threads at once: the copy-on-write list loses none
// and keeps none, so the close revokes exactly the grants left open.
TEST_F(TrustAuthorizationTest, ConcurrentRegistrationsAndReleasesKeepTheListExact) {
    const Peer peer = trustPeer(1);
    constexpr int kThreads = 4;
    constexpr int kGrantsPerThread = 50;
    Revocations closedEarly;
    Revocations keptOpen;
    // One vector for each thread, and each thread appends only to its own, so the test needs no
    // lock around them.
    std::vector<std::shared_ptr<TrustAuthorization>> open[kThreads];
    {
        // The jthreads join as this vector is destroyed at the end of the block, so every
        // registration and release is done before the store closes.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kGrantsPerThread; ++i) {
                    // Each pass releases one grant at once and leaves another open, mixing
                    // removals with additions across threads.
                    store().authorize(peer, closedEarly.callback())->close();
                    open[t].push_back(store().authorize(peer, keptOpen.callback()));
                }
            });
        }
    }
    store().close();
    EXPECT_EQ(closedEarly.count, 0);
    // 4 threads times 50 passes leave 200 open grants. Fewer would mean an addition was lost to a
    // concurrent one, while a count in closedEarly would mean a removal was.
    EXPECT_EQ(keptOpen.count, kThreads * kGrantsPerThread);
}

TEST(TrustRevokedTest, IsATransportFailureWithItsFixedMessage) {
    try {
        throw TrustRevoked();
    } catch (const session::TransportException& failure) {
        EXPECT_STREQ(failure.what(), "device trust was revoked");
        EXPECT_EQ(failure.typeName(), "TrustRevoked");
    }
}

} // namespace
} // namespace tandrel::store::testing
