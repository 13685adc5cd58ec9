/*
 * Tests the store that sits above the single statements and adds the rules of a transfer: who may
 * begin one, what a repeated begin returns, and which results, paths and digests are accepted.
 * Most tests begin a job with receive() or send(), change it through transfers(), and then read it
 * back either through the store or with plain SQL through shell(). The SQL route shows what is
 * really in the columns, and it can also write rows that the store itself would refuse. Refusals
 * are compared by type and message, and several tests check afterwards that nothing was written.
 */
#include "OpenStoreFixture.h"

#include "runtime/Text.h"
#include "store/DatabaseException.h"
#include "wire/TransferBinding.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tandrel::store::testing {
namespace {

using transfer::ContentReference;
using transfer::TransferDirection;
using transfer::TransferFailure;
using transfer::TransferItemResult;
using transfer::TransferItemStatus;
using transfer::TransferJobState;
using transfer::TransferPauseReason;
using transfer::TransferRejection;

class TransferStoreTest : public OpenStoreTest {
protected:
    // A job can begin only with a trusted peer, so both helpers below depend on identity 1 being
    // trusted here.
    TransferStoreTest() : peer_(trustPeer(1)) {}

    // Begins the job or, if the same manifest and root were begun before, returns the id of the
    // existing one. It throws when the stored job has been cancelled, rejected or has failed.
    std::int64_t receive(const transfer::TransferManifest& manifest = sampleManifest(),
                         std::optional<std::string> root = "/recv") {
        return transfers().begin(manifest, identity(1), TransferDirection::RECEIVE, root).id;
    }
    // A send has no destination root, but it needs a source for each entry that is not a folder.
    std::int64_t send(const transfer::TransferManifest& manifest = sampleManifest(),
                      const TransferStore::Sources& sources = sampleSources()) {
        return transfers().begin(manifest, identity(1), TransferDirection::SEND, std::nullopt, sources).id;
    }
    std::string jobs() const { return shell("SELECT id, state, ifnull(pause_reason, '-') FROM transfer_job;"); }

    Peer peer_;
};

TEST_F(TransferStoreTest, BeginsAReceiveWithItsManifestAndOneEntryRowPerEntry) {
    // The fixture's clock supplies the creation time, which is why 77 comes back in created_at.
    now_ = 77;
    const auto manifest = sampleManifest();
    const Transfer_job row = transfers().begin(manifest, identity(1), TransferDirection::RECEIVE, "/recv");
    EXPECT_EQ(row.state, "TRANSFERRING");
    EXPECT_EQ(row.remote_name, "Salon");
    EXPECT_EQ(row.destination_root, "/recv");
    EXPECT_EQ(row.approval_epoch, std::nullopt);
    EXPECT_EQ(row.created_at, 77);
    // This has to stop the test on failure, because the next line reads the first element.
    ASSERT_FALSE(row.manifest.empty());
    EXPECT_EQ(row.manifest[0], 0x20);
    EXPECT_EQ(row.manifest_digest, wire::TransferBinding::of(manifest).manifestDigest());
    const std::string stored(row.manifest.begin(), row.manifest.end());
    // The digest is checked twice: against the one TransferBinding derives from the manifest, and
    // against one computed from the stored bytes. Together they show that the column holds exactly
    // the bytes the digest covers.
    EXPECT_EQ(row.manifest_digest, b2sum(stored));

    const auto decoded = transfers().manifest(row.id);
    EXPECT_EQ(decoded.transferId(), "t1");
    EXPECT_EQ(decoded.rootIds(), manifest.rootIds());
    EXPECT_EQ(decoded.entries(), manifest.entries());
    // A null prints as a dash. The folder has a size of 0 and not null, and a receive stores no
    // source tokens.
    EXPECT_EQ(shell("SELECT entry_id, relative_path, kind, ifnull(size, '-'), ifnull(source_token, '-'), state, bytes "
                    "FROM transfer_entry ORDER BY entry_id;"),
              "e0|Photos|FOLDER|0|-|PENDING|0\ne1|Photos/a.jpg|FILE|10|-|PENDING|0\ne2|b.txt|FILE|5|-|PENDING|0\n");
    EXPECT_TRUE(transfers().sources(row.id).empty());
}

TEST_F(TransferStoreTest, BeginningTheSameSendAgainReturnsTheRowUntouched) {
    const auto id = send();
    transfers().state(id, TransferJobState::QUEUED);
    now_ = 500;
    const Transfer_job again =
        transfers().begin(sampleManifest(), identity(1), TransferDirection::SEND, std::nullopt, sampleSources());
    // The state set above survives the second begin, and three entries instead of six show that
    // they were not inserted again.
    EXPECT_EQ(again, transfers().get(id));
    EXPECT_EQ(again.state, "QUEUED");
    EXPECT_EQ(transfers().entries(id).size(), 3u);
    EXPECT_EQ(transfers().sources(id), sampleSources());
}

TEST_F(TransferStoreTest, BeginningACompletedReceiveReturnsItUnchanged) {
    const auto id = receive();
    transfers().state(id, TransferJobState::COMPLETED);
    // COMPLETED differs from the other final states: beginning again returns the finished job,
    // where a cancelled, rejected or failed one is refused.
    EXPECT_EQ(receive(), id);
    EXPECT_EQ(transfers().get(id).state, "COMPLETED");
}

// Every refusal of begin, each leaving the tables as they were.
TEST_F(TransferStoreTest, RefusesToBeginWhatTheStoredStateDoesNotAllow) {
    trustPeer(2);
    // Peer 2 was trusted once and then forgotten, while peer 3 in the table below was never known.
    // Both must get the same refusal.
    store().forgetPeer(identity(2));
    const auto cancelledManifest = transfer::TransferManifest("t-cancelled", {"e1"}, {transfer::test::file("e1", "x")});
    const auto cancelled = transfers().begin(cancelledManifest, identity(1), TransferDirection::RECEIVE, "/recv");
    transfers().state(cancelled.id, TransferJobState::CANCELLED);
    // Receive and send share the transfer id t1. The direction keeps them apart, so the rows below
    // can test each against its own stored job.
    receive();
    send();
    // A draft of another send, then one that the unpaired send marked CANCELLED.
    const auto draftManifest = transfer::TransferManifest("t-draft", {"e1"}, {transfer::test::file("e1", "d.txt")});
    const TransferStore::Sources draftSource{{"e1", ContentReference("draft-token")}};
    transfers().saveDraft(transfer::SelectedContent(draftManifest, draftSource),
                          device::ConnectionTarget::Nearby("mdns:0123456789abcdef0123456789abcdef"), "Salon");
    const auto deadManifest = transfer::TransferManifest("t-dead", {"e1"}, {transfer::test::file("e1", "d.txt")});
    transfers().saveDraft(transfer::SelectedContent(deadManifest, draftSource),
                          device::ConnectionTarget::Nearby("mdns:0123456789abcdef0123456789abcdef"), "Salon");
    // The job is rebuilt in memory just to carry the CANCELLED state to the draft. No begin has
    // succeeded for this id, so the refusal has to come from the draft.
    transfers().draftState(transfer::TransferJob::restore(deadManifest, TransferDirection::SEND, std::nullopt,
                                                          TransferJobState::CANCELLED, std::nullopt, {}, std::nullopt,
                                                          std::nullopt));

    struct Row {
        const char* name;
        std::function<void()> call;
        const char* type;
        const char* message;
    };
    const auto begin = [&](const transfer::TransferManifest& manifest, std::uint8_t peer, TransferDirection direction,
                           std::optional<std::string> root, const TransferStore::Sources& sources) {
        // The manifest, root and sources are copied into the callable. Some of them are
        // temporaries that no longer exist when the loop below runs the call.
        return [=, this] { transfers().begin(manifest, identity(peer), direction, root, sources); };
    };
    // Each variant departs from the sample in one respect: a file without a source, a folder with
    // one, and a file whose source is not the stored one.
    auto lacking = sampleSources();
    lacking.erase("e2");
    auto withFolder = sampleSources();
    withFolder.emplace("e0", ContentReference("folder"));
    auto changed = sampleSources();
    changed.insert_or_assign("e2", ContentReference("token-2", "v2"));
    const auto receiveT1 = TransferDirection::RECEIVE;
    const auto sendT1 = TransferDirection::SEND;
    // A source list that does not fit the direction is an ArgumentError, a fault in the call
    // itself. The other rows are StateErrors, where the call is well formed but conflicts with
    // what is stored. The destination belongs to what a receive is bound to, so another root, or
    // none, counts as different content.
    const Row rows[] = {
        {"receive with sources", begin(sampleManifest(), 1, receiveT1, "/recv", sampleSources()), "ArgumentError",
         "stored sources do not match transfer direction"},
        {"send lacking a source", begin(sampleManifest(), 1, sendT1, std::nullopt, lacking), "ArgumentError",
         "stored sources do not match transfer direction"},
        {"send with a folder source", begin(sampleManifest(), 1, sendT1, std::nullopt, withFolder), "ArgumentError",
         "stored sources do not match transfer direction"},
        {"forgotten peer", begin(sampleManifest(), 2, receiveT1, "/recv", {}), "StateError",
         "transfer peer is not trusted"},
        {"unknown peer", begin(sampleManifest(), 3, receiveT1, "/recv", {}), "StateError",
         "transfer peer is not trusted"},
        {"other content", begin(otherContent(), 1, receiveT1, "/recv", {}), "StateError",
         "transfer id is already bound to different content or destination"},
        {"other root", begin(sampleManifest(), 1, receiveT1, "/elsewhere", {}), "StateError",
         "transfer id is already bound to different content or destination"},
        {"no root", begin(sampleManifest(), 1, receiveT1, std::nullopt, {}), "StateError",
         "transfer id is already bound to different content or destination"},
        {"changed sources", begin(sampleManifest(), 1, sendT1, std::nullopt, changed), "StateError",
         "transfer sources changed after selection"},
        {"cancelled receive", begin(cancelledManifest, 1, receiveT1, "/recv", {}), "StateError",
         "terminal transfer requires a new id"},
        {"draft of other content",
         begin(transfer::TransferManifest("t-draft", {"e1"}, {transfer::test::file("e1", "e.txt")}), 1, sendT1,
               std::nullopt, draftSource),
         "StateError", "draft content changed before pairing"},
        {"draft with other sources", begin(draftManifest, 1, sendT1, std::nullopt, {{"e1", ContentReference("other")}}),
         "StateError", "draft content changed before pairing"},
        {"cancelled draft", begin(deadManifest, 1, sendT1, std::nullopt, draftSource), "StateError",
         "terminal draft requires a new id"},
    };
    // All four tables are dumped in full and compared once after the loop, so a write by any of
    // the refused calls would show.
    const std::string before = shell("SELECT * FROM transfer_job; SELECT * FROM transfer_entry; "
                                     "SELECT * FROM transfer_draft; SELECT * FROM transfer_draft_source;");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expectRefusal(row.call, row.type, row.message);
    }
    EXPECT_EQ(shell("SELECT * FROM transfer_job; SELECT * FROM transfer_entry; SELECT * FROM transfer_draft; "
                    "SELECT * FROM transfer_draft_source;"),
              before);
}

TEST_F(TransferStoreTest, TerminalReceivesAllNeedANewId) {
    for (const auto state : {TransferJobState::CANCELLED, TransferJobState::REJECTED, TransferJobState::FAILED}) {
        SCOPED_TRACE(transfer::nameOf(state));
        // After the first round this returns the same job again, since the end of the loop has put
        // it back into a running state.
        const auto id = receive();
        transfers().state(id, state);
        expectRefusal([&] { receive(); }, "StateError", "terminal transfer requires a new id");
        // Without this the next round's receive() would itself be refused as terminal.
        transfers().state(id, TransferJobState::TRANSFERRING);
    }
}

// Only a receive its user never approved gives up its entries and manifest for a summary, and only
// one that ended unanswered is deleted: an approved receive or a send keeps everything it holds.
TEST_F(TransferStoreTest, OnlyAnUnapprovedReceiveForgetsItsRequest) {
    // This summary belongs to t1. It fits the two jobs below, so what they are refused for is the
    // approval or the direction, not the summary.
    const auto summary = transfer::TransferManifest::summaryOf(sampleManifest());
    const auto approved = receive();
    shell("UPDATE transfer_job SET approval_epoch = 1 WHERE id = " + std::to_string(approved) + ";");
    expectRefusal([&] { transfers().forgetRequest(approved, summary); }, "StateError",
                  "only an unapproved receive forgets its request");
    // An unapproved receive in this same state is deleted at the end of the test, so the state is
    // not what keeps this one.
    transfers().state(approved, TransferJobState::REJECTED, std::nullopt, TransferRejection::TIMED_OUT);
    EXPECT_FALSE(transfers().removeUnanswered(approved));
    const auto sending = send();
    expectRefusal([&] { transfers().forgetRequest(sending, summary); }, "StateError",
                  "only an unapproved receive forgets its request");
    EXPECT_EQ(transfers().entries(approved).size(), 3u);
    EXPECT_EQ(transfers().entries(sending).size(), 3u);

    // A second transfer id is needed because t1 is already taken by the approved receive.
    const auto other = transfer::TransferManifest("t2", {"e1"}, {transfer::test::file("e1", "c.txt", 3)});
    const auto unapproved = receive(other);
    // The job is t2 while the summary describes t1.
    expectRefusal([&] { transfers().forgetRequest(unapproved, summary); }, "ArgumentError",
                  "summary of another transfer");
    // This is the right transfer but its full manifest. Accepting it would leave the request's
    // details in place.
    expectRefusal([&] { transfers().forgetRequest(unapproved, other); }, "ArgumentError",
                  "not the summary of a request");
    // Still asking: forgotten, but not deleted until it has ended unanswered.
    transfers().forgetRequest(unapproved, transfer::TransferManifest::summaryOf(other));
    EXPECT_TRUE(transfers().entries(unapproved).empty());
    // The stored manifest is replaced and not emptied: it still decodes, with the summary's entry
    // in place of the real ones.
    EXPECT_EQ(transfers().manifest(unapproved).entries()[0].id(), transfer::TransferManifest::kSummaryId);
    EXPECT_FALSE(transfers().removeUnanswered(unapproved));
    // A DECLINED request was answered, so its row stays. TIMED_OUT counts as unanswered and allows
    // the delete.
    transfers().state(unapproved, TransferJobState::REJECTED, std::nullopt, TransferRejection::DECLINED);
    EXPECT_FALSE(transfers().removeUnanswered(unapproved));
    transfers().state(unapproved, TransferJobState::REJECTED, std::nullopt, TransferRejection::TIMED_OUT);
    EXPECT_TRUE(transfers().removeUnanswered(unapproved));
    EXPECT_FALSE(transfers().find(identity(1), TransferDirection::RECEIVE, "t2"));
}

TEST_F(TransferStoreTest, ASendConsumesItsMatchingDraft) {
    transfers().saveDraft(transfer::SelectedContent(sampleManifest(), sampleSources()),
                          device::ConnectionTarget::Nearby("mdns:0123456789abcdef0123456789abcdef"), "Salon");
    // Manifest and sources equal those of the draft. With a difference in either one, begin would
    // refuse instead of taking the draft over.
    send();
    EXPECT_EQ(shell("SELECT count(*) FROM transfer_draft; SELECT count(*) FROM transfer_draft_source;"), "0\n0\n");
    // The name saved with the draft is gone as well, and asking for it gives nullopt and not an
    // error.
    EXPECT_EQ(transfers().draftName("t1"), std::nullopt);
}

TEST_F(TransferStoreTest, StoresAPauseReasonExactlyWithPaused) {
    const auto id = receive();
    // The rule holds both ways: PAUSED needs a reason, and another state must not have one.
    expectRefusal([&] { transfers().state(id, TransferJobState::PAUSED); }, "ArgumentError",
                  "pause reason does not match state");
    expectRefusal([&] { transfers().state(id, TransferJobState::QUEUED, TransferPauseReason::USER); }, "ArgumentError",
                  "pause reason does not match state");
    now_ = 900;
    // A failure is not tied to the FAILED state. Here it is stored next to a pause, and the
    // fixture's time of 900 becomes updated_at.
    transfers().state(id, TransferJobState::PAUSED, TransferPauseReason::NETWORK, std::nullopt,
                      TransferFailure::TIMED_OUT);
    EXPECT_EQ(shell("SELECT state, pause_reason, ifnull(rejection, '-'), failure, updated_at FROM transfer_job;"),
              "PAUSED|NETWORK|-|TIMED_OUT|900\n");
}

TEST_F(TransferStoreTest, ReservesTheDirectoryOnceAndAPathUntilTheEntryIsVerified) {
    const auto id = receive();
    EXPECT_EQ(transfers().directory(id, "Tandrel-0001"), "Tandrel-0001");
    // The call returns what is stored and not what was asked for. A caller must go on with the
    // returned name, or it would write to a directory the job does not own.
    EXPECT_EQ(transfers().directory(id, "Tandrel-0002"), "Tandrel-0001");

    EXPECT_EQ(transfers().path(id, "e2", "b.txt"), "b.txt");
    // A failed result frees the path, so the next call can reserve b (1).txt in place of b.txt.
    transfers().result(id,
                       TransferItemResult("e2", TransferItemStatus::FAILED, 0, std::nullopt, TransferFailure::CORRUPT));
    EXPECT_EQ(transfers().path(id, "e2", "b (1).txt"), "b (1).txt");
    transfers().result(id, TransferItemResult("e2", TransferItemStatus::VERIFIED, 5, "b (1).txt"));
    // Once verified, the entry keeps its path: the new proposal is ignored and the stored b
    // (1).txt is returned.
    EXPECT_EQ(transfers().path(id, "e2", "b (2).txt"), "b (1).txt");
    EXPECT_THROW(transfers().path(id, "missing", "x"), NullValueError);
}

// The check needs no open store, so this test runs without the fixture.
TEST(RequireRelativePathTest, AcceptsSafeRelativePathsOnly) {
    struct Row {
        const char* name;
        // A std::string can hold a NUL inside. The row with one passes the length 3, since
        // building from the literal alone would stop after the first letter.
        std::string path;
        bool safe;
    };
    // A drive prefix means one letter followed by a colon. C:x is refused, while 1:x starts with a
    // digit and ab:c has its colon in third place, so both pass. Blanks include the wide space
    // U+3000. The unit separator row splits its literal because the hex escape would otherwise
    // take the following b as another digit.
    const Row rows[] = {
        {"plain name", "a.txt", true},
        {"several segments", "Photos/2024/a.jpg", true},
        {"colon further on", "ab:c/d:e", true},
        {"non-ASCII letters", "Çatı/ölçü.txt", true},
        {"digit and colon", "1:x", true},
        {"empty", "", false},
        {"blanks only", " \t\u3000", false},
        {"leading slash", "/a", false},
        {"trailing slash", "a/", false},
        {"two slashes", "a//b", false},
        {"dot segment", "a/./b", false},
        {"dot-dot segment", "../b", false},
        {"dot-dot at the end", "a/..", false},
        {"backslash", "a\\b", false},
        {"drive prefix", "C:x", false},
        {"drive prefix of another script", "Ç:x", false},
        // Characters are UTF-16 code units: a letter outside the basic plane takes two, so the
        // colon is the third.
        {"letter outside the basic plane, then a colon", "\U0001D400:x", true},
        {"NUL", std::string("a\0b", 3), false},
        {"line feed", "a\nb", false},
        {"unit separator",
         "a\x1f"
         "b",
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.safe) {
            EXPECT_NO_THROW(TransferStore::requireRelativePath(row.path));
        } else {
            // Each unsafe path gets the same message, whichever rule it breaks.
            expectRefusal([&] { TransferStore::requireRelativePath(row.path); }, "ArgumentError", "invalid saved path");
        }
    }
}

TEST_F(TransferStoreTest, AnUnsafeLocationIsRefusedBeforeAnythingIsReserved) {
    const auto id = receive();
    expectRefusal([&] { transfers().directory(id, std::string("x\0y", 3)); }, "ArgumentError", "invalid saved path");
    expectRefusal([&] { transfers().path(id, "e2", "../b.txt"); }, "ArgumentError", "invalid saved path");
    // Both columns are still null, so the check runs before the write. Had the name been stored
    // first, the directory could not have been replaced by a good one later.
    EXPECT_EQ(shell("SELECT ifnull(directory, '-') FROM transfer_job; "
                    "SELECT ifnull(saved_path, '-') FROM transfer_entry WHERE entry_id = 'e2';"),
              "-\n-\n");
}

TEST_F(TransferStoreTest, RefusesResultsThatBreakTheEntrysRules) {
    const auto id = receive();
    // The path of e1 is reserved first, so that each row below fails for its own reason. The entry
    // is 10 bytes long, which makes 11 too many for any result and 9 too few for a verified one.
    transfers().path(id, "e1", "Photos/a.jpg");
    const std::vector<std::uint8_t> digest31(31, 1);
    struct Row {
        const char* name;
        TransferItemResult result;
        std::optional<std::vector<std::uint8_t>> digest;
        const char* message;
    };
    // RETRYABLE is refused as a stored result. A verified result needs the full size, a path, and
    // that path must be the reserved one; if a digest is given, it must have 32 bytes.
    const Row rows[] = {
        {"retryable",
         TransferItemResult("e1", TransferItemStatus::RETRYABLE, 0, std::nullopt, TransferFailure::IO_ERROR),
         std::nullopt, "invalid stored result"},
        {"more bytes than the entry",
         TransferItemResult("e1", TransferItemStatus::FAILED, 11, std::nullopt, TransferFailure::CORRUPT), std::nullopt,
         "invalid stored result"},
        {"verified without a path", TransferItemResult("e1", TransferItemStatus::VERIFIED, 10), std::nullopt,
         "invalid verified result"},
        {"verified short", TransferItemResult("e1", TransferItemStatus::VERIFIED, 9, "Photos/a.jpg"), std::nullopt,
         "invalid verified result"},
        {"verified at a path not reserved", TransferItemResult("e1", TransferItemStatus::VERIFIED, 10, "elsewhere.jpg"),
         std::nullopt, "result path was not reserved"},
        {"verified with a 31-byte digest", TransferItemResult("e1", TransferItemStatus::VERIFIED, 10, "Photos/a.jpg"),
         digest31, "invalid result digest"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<TransferStore::Bytes> digest;
        if (row.digest) {
            digest = *row.digest;
        }
        expectRefusal([&] { transfers().result(id, row.result, digest); }, "ArgumentError", row.message);
    }
    // After six refusals all entries are still PENDING.
    EXPECT_EQ(shell("SELECT count(*) FROM transfer_entry WHERE state != 'PENDING';"), "0\n");

    // A FAILED result is stored with whatever digest it brings.
    const std::vector<std::uint8_t> shortDigest{1, 2, 3};
    transfers().result(id,
                       TransferItemResult("e1", TransferItemStatus::FAILED, 4, std::nullopt, TransferFailure::CORRUPT),
                       shortDigest);
    EXPECT_EQ(shell("SELECT state, bytes, failure, hex(digest) FROM transfer_entry WHERE entry_id = 'e1';"),
              "FAILED|4|CORRUPT|010203\n");
}

TEST_F(TransferStoreTest, ResultsSkipPendingEntriesAndShowOnlyVerifiedPaths) {
    const auto id = receive();
    transfers().path(id, "e1", "Photos/a.jpg");
    transfers().path(id, "e2", "b.txt");
    const std::vector<std::uint8_t> digest(32, 0xab);
    transfers().result(id, TransferItemResult("e1", TransferItemStatus::VERIFIED, 10, "Photos/a.jpg"), digest);
    transfers().result(
        id, TransferItemResult("e2", TransferItemStatus::FAILED, 2, std::nullopt, TransferFailure::NO_SPACE));
    // Entry e0 has no outcome yet and is left out. Entry e2 has b.txt reserved, but its failed
    // result carries no path, so a caller cannot take an unverified file for a finished one.
    const std::vector<TransferItemResult> expected{
        TransferItemResult("e1", TransferItemStatus::VERIFIED, 10, "Photos/a.jpg"),
        TransferItemResult("e2", TransferItemStatus::FAILED, 2, std::nullopt, TransferFailure::NO_SPACE)};
    EXPECT_EQ(transfers().results(id), expected);

    // Reset forgets the outcome, and the path only when asked.
    transfers().reset(id, "e1");
    // The flag makes the difference in the rows below: e1 keeps Photos/a.jpg for the next attempt,
    // while e2 has to reserve a path again. State, byte count and digest are cleared for both.
    transfers().reset(id, "e2", true);
    EXPECT_TRUE(transfers().results(id).empty());
    EXPECT_EQ(shell("SELECT entry_id, state, bytes, ifnull(saved_path, '-'), ifnull(digest, '-') FROM transfer_entry "
                    "WHERE entry_id != 'e0' ORDER BY entry_id;"),
              "e1|PENDING|0|Photos/a.jpg|-\ne2|PENDING|0|-|-\n");
}

TEST_F(TransferStoreTest, KeepsChunkCheckpointsInIndexOrderAndStagesDigestsUntilVerified) {
    const auto id = receive();
    const std::string digestA(64, 'a');
    // Checkpoints carry their digest as 64 hex digits for 32 bytes. Each byte here begins with a
    // zero digit, which would be lost if the conversion dropped leading zeros.
    const std::string digestB = runtime::hex(std::vector<std::uint8_t>(32, 0x0f));
    // Written as 2, 0, 1 and then 1 again: the list must come back sorted, with size 6 and digestB
    // in place of the first checkpoint 1.
    transfers().chunk(id, "e1", wire::TransferChunkCheckpoint(2, 3, digestA));
    transfers().chunk(id, "e1", wire::TransferChunkCheckpoint(0, 8'388'608, digestA));
    transfers().chunk(id, "e1", wire::TransferChunkCheckpoint(1, 5, digestA));
    transfers().chunk(id, "e1", wire::TransferChunkCheckpoint(1, 6, digestB));
    const std::vector<wire::TransferChunkCheckpoint> expected{wire::TransferChunkCheckpoint(0, 8'388'608, digestA),
                                                              wire::TransferChunkCheckpoint(1, 6, digestB),
                                                              wire::TransferChunkCheckpoint(2, 3, digestA)};
    EXPECT_EQ(transfers().chunks(id, "e1"), expected);
    transfers().removeChunk(id, "e1", 1);
    EXPECT_EQ(transfers().chunks(id, "e1").size(), 2u);
    transfers().clearChunks(id, "e1");
    EXPECT_TRUE(transfers().chunks(id, "e1").empty());

    const std::vector<std::uint8_t> digest(32, 0x11);
    // A negative size and a digest of 33 bytes are both refused by the store before a valid pair
    // is staged below.
    expectRefusal([&] { transfers().stageDigest(id, "e2", -1, digest); }, "ArgumentError", "invalid staged digest");
    expectRefusal([&] { transfers().stageDigest(id, "e2", 5, std::vector<std::uint8_t>(33, 1)); }, "ArgumentError",
                  "invalid staged digest");
    transfers().stageDigest(id, "e2", 5, digest);
    EXPECT_EQ(transfers().entry(id, "e2").digest, digest);
    transfers().path(id, "e2", "b.txt");
    transfers().result(id, TransferItemResult("e2", TransferItemStatus::VERIFIED, 5, "b.txt"), digest);
    // On a verified entry this call does nothing and does not throw, so a late staging cannot
    // spoil the confirmed digest or the size of 5.
    transfers().stageDigest(id, "e2", 4, std::vector<std::uint8_t>(32, 0x22));
    EXPECT_EQ(transfers().entry(id, "e2").digest, digest);
    EXPECT_EQ(transfers().entry(id, "e2").bytes, 5);
}

TEST_F(TransferStoreTest, WritesForAMissingEntryChangeNothingButAChunkIsRefused) {
    const auto id = receive();
    // These four change or delete rows, and with no matching row they simply have no effect. A
    // checkpoint is an insert, so it meets the foreign key to its entry and fails.
    EXPECT_NO_THROW(transfers().stageDigest(id, "missing", 1, std::vector<std::uint8_t>(32, 1)));
    EXPECT_NO_THROW(transfers().reset(id, "missing"));
    EXPECT_NO_THROW(transfers().removeChunk(id, "missing", 0));
    EXPECT_NO_THROW(transfers().clearChunks(id, "missing"));
    try {
        transfers().chunk(id, "missing", wire::TransferChunkCheckpoint(0, 1, std::string(64, 'b')));
        ADD_FAILURE() << "a checkpoint of a missing entry was stored";
    } catch (const DatabaseException& failure) {
        EXPECT_EQ(failure.code(), DatabaseException::kConstraintForeignKey);
    }
}

TEST_F(TransferStoreTest, RebuildsTheJobFromItsColumnsAndRefusesContradictions) {
    const auto id = receive();
    transfers().path(id, "e1", "Photos/a.jpg");
    // A verified result may come without a digest. The length rule applies only when one is given.
    transfers().result(id, TransferItemResult("e1", TransferItemStatus::VERIFIED, 10, "Photos/a.jpg"));
    transfers().state(id, TransferJobState::PAUSED, TransferPauseReason::USER);
    const auto job = transfers().job(id);
    EXPECT_EQ(job.direction(), TransferDirection::RECEIVE);
    EXPECT_EQ(job.peer(), identity(1));
    EXPECT_EQ(job.state(), TransferJobState::PAUSED);
    EXPECT_EQ(job.pauseReason(), TransferPauseReason::USER);
    EXPECT_EQ(job.results().size(), 1u);
    // The 10 bytes come from the verified e1. The other two entries have no result yet and add
    // nothing.
    EXPECT_EQ(job.progress().bytes(), 10);

    // The store would refuse a pause without a reason, so the contradiction is written with SQL.
    // It comes to light when the job is rebuilt from its row.
    shell("UPDATE transfer_job SET pause_reason = NULL;");
    expectRefusal([&] { transfers().job(id); }, "ArgumentError", "stored pause reason does not match state");
    // The table accepts a state that the code does not know, so it is the rebuilding of the job
    // that has to reject it.
    shell("UPDATE transfer_job SET state = 'SLEEPING';");
    expectRefusal([&] { transfers().job(id); }, "ArgumentError", "unknown transfer job state");
}

} // namespace
} // namespace tandrel::store::testing
