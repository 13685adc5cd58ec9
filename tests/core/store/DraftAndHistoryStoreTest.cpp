/*
 * Tests drafts and imported history through the store, from the calls its users make down to the
 * rows in the file. Drafts go in through saveDraft and draftState and come back through drafts(),
 * which rebuilds content, target and job from the stored columns. History goes in through
 * importLegacyRecords or importLegacy and comes back through legacy(). The sqlite shell reads and
 * damages the same file from outside, so the tests can compare rows before and after a call. The
 * fixture's clock now_ must be set before the call whose stored time matters.
 */
#include "OpenStoreFixture.h"

#include "session/PairUri.h"
#include "transfer/model/UnavailableContent.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace tandrel::store::testing {
namespace {

using device::ConnectionTarget;
using device::DeviceEndpoint;
using transfer::ContentReference;
using transfer::SelectedContent;
using transfer::TransferDirection;
using transfer::TransferJobState;
using transfer::TransferPauseReason;
using transfer::TransferStats;

const std::string kServiceId = "mdns:0123456789abcdef0123456789abcdef";

// One root folder with one file inside. The entries are the same for each transfer id, so
// manifests made here differ in their id alone.
transfer::TransferManifest manifestWithId(const std::string& transferId) {
    return transfer::TransferManifest(
        transferId, {"e0"}, {transfer::test::folder("e0", "Album"), transfer::test::file("e1", "Album/a.jpg")});
}

// The folder needs no source, so e1 is the one entry with a reference. The token contains the
// transfer id, which makes sources mixed up between two drafts visible.
SelectedContent contentWithId(const std::string& transferId) {
    return SelectedContent(manifestWithId(transferId), {{"e1", ContentReference("token-" + transferId, "v1")}});
}

// Builds a job without a peer, since draftState refuses one that has a peer. The reason must fit
// the state: PAUSED needs one, as a stored pause without a reason is refused on loading.
transfer::TransferJob draftJob(const std::string& transferId, TransferJobState state,
                               std::optional<TransferPauseReason> reason = std::nullopt) {
    return transfer::TransferJob::restore(manifestWithId(transferId), TransferDirection::SEND, std::nullopt, state,
                                          reason, {}, std::nullopt, std::nullopt);
}

class DraftStoreTest : public OpenStoreTest {
protected:
    // Both draft tables as text, read by the sqlite shell and not by the store, so a change in any
    // column shows in a plain string comparison. Ordering by transfer_id is enough for a stable
    // result because the drafts saved in these tests have one source each.
    std::string draftRows() const {
        return shell("SELECT * FROM transfer_draft ORDER BY transfer_id; "
                     "SELECT * FROM transfer_draft_source ORDER BY transfer_id;");
    }
};

TEST_F(DraftStoreTest, RoundTripsNearbyAndDirectTargets) {
    struct Row {
        const char* id;
        ConnectionTarget target;
    };
    // Covers the forms a stored target can take here: a service id, an address with a name and an
    // identity, and an address alone. The space and ampersand in the name and the colons in the
    // IPv6 address must come back unchanged from the text column.
    const Row rows[] = {
        {"nearby", ConnectionTarget::Nearby(kServiceId)},
        {"direct", ConnectionTarget::Direct(DeviceEndpoint("192.168.1.20", 4040), "Salon & Mutfak",
                                            "0123456789abcdef0123456789abcdef")},
        {"direct-ipv6", ConnectionTarget::Direct(DeviceEndpoint("fe80::1", 5050))},
    };
    for (const auto& row : rows) {
        transfers().saveDraft(contentWithId(row.id), row.target, std::string("Name of ") + row.id);
    }
    const auto drafts = transfers().drafts();
    // Stops here on a wrong count; the loop below looks drafts up by id, so it would not notice an
    // extra one.
    ASSERT_EQ(drafts.size(), std::size(rows));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        const auto found = std::find_if(drafts.begin(), drafts.end(),
                                        [&](const TransferDraft& d) { return d.job().transferId() == row.id; });
        ASSERT_NE(found, drafts.end());
        EXPECT_EQ(found->target(), row.target);
        EXPECT_EQ(found->name(), std::string("Name of ") + row.id);
        EXPECT_EQ(found->content().sources(), contentWithId(row.id).sources());
        EXPECT_EQ(found->content().manifest().entries(), manifestWithId(row.id).entries());
        EXPECT_TRUE(found->content().readyToSend());
        EXPECT_EQ(found->job().direction(), TransferDirection::SEND);
        EXPECT_EQ(found->job().state(), TransferJobState::QUEUED);
        // A draft belongs to no peer yet; its target says where it is meant to go, not who
        // answered there.
        EXPECT_EQ(found->job().peer(), std::nullopt);
        EXPECT_TRUE(found->job().results().empty());
        EXPECT_EQ(transfers().draftName(row.id), std::string("Name of ") + row.id);
    }
    // A nearby target is stored as its bare service id, with nothing added around it.
    EXPECT_EQ(shell("SELECT target FROM transfer_draft WHERE transfer_id = 'nearby';"), kServiceId + "\n");
}

// Saving is repeatable: the same content and target under the same id count as the same draft,
// whatever has happened to it since.
TEST_F(DraftStoreTest, SavingTheSameDraftAgainChangesNothing) {
    now_ = 100;
    transfers().saveDraft(contentWithId("t1"), ConnectionTarget::Nearby(kServiceId), "Salon");
    now_ = 200;
    // Pauses the draft between the two saves, so a second save that put it back to QUEUED would be
    // caught.
    transfers().draftState(draftJob("t1", TransferJobState::PAUSED, TransferPauseReason::NETWORK));
    const std::string before = draftRows();
    // A third time, so that a save which touched only the updated time would still change the text
    // from draftRows().
    now_ = 300;
    // A different name is no conflict, unlike a different target, and does not replace the first
    // name.
    transfers().saveDraft(contentWithId("t1"), ConnectionTarget::Nearby(kServiceId), "Another name");
    EXPECT_EQ(draftRows(), before);

    const auto drafts = transfers().drafts();
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].job().state(), TransferJobState::PAUSED);
    EXPECT_EQ(drafts[0].job().pauseReason(), TransferPauseReason::NETWORK);
    EXPECT_EQ(drafts[0].name(), "Salon");
}

// Each refusal must name its error type and message and leave the draft tables as they were. The
// rows run against two things set up first: the saved draft t1 and the job "paired", which already
// has a peer.
TEST_F(DraftStoreTest, RefusesDraftsThatAreNotReadyOrAlreadyBound) {
    trustPeer(1);
    transfers().saveDraft(contentWithId("t1"), ConnectionTarget::Nearby(kServiceId), "Salon");
    transfers().begin(manifestWithId("paired"), identity(1), TransferDirection::SEND, std::nullopt,
                      contentWithId("paired").sources());

    // Has the source its readable entry needs, so the unavailable item is the one thing that keeps
    // this content from being ready.
    const SelectedContent missing(manifestWithId("t2"), contentWithId("t2").sources(),
                                  {transfer::UnavailableContent("b.jpg", transfer::ContentAccessFailure::UNAVAILABLE)});
    const auto legacy = ConnectionTarget::LegacyQr(
        session::PairUri("192.168.1.2", 4040, std::vector<std::uint8_t>(32, 7), "Bilgisayar"));
    // Same manifest as the saved t1 but another token, so the sources alone cause the refusal.
    const SelectedContent otherSources(manifestWithId("t1"), {{"e1", ContentReference("other-token")}});
    // The reverse case: t1's id and source are kept while the manifest lists another file, so the
    // refusal has to come from comparing the content.
    const SelectedContent otherContent(transfer::TransferManifest("t1", {"e1"}, {transfer::test::file("e1", "b.jpg")}),
                                       {{"e1", ContentReference("token-t1", "v1")}});
    struct Row {
        const char* name;
        std::function<void()> call;
        const char* type;
        const char* message;
    };
    // The first rows use t2, which is not stored, so they fail on their own arguments. The t1 rows
    // clash with the saved draft in target, sources or content, one at a time. The last two give
    // draftState jobs that have a peer, one outgoing and one incoming.
    const Row rows[] = {
        {"content with unavailable items",
         [&] { transfers().saveDraft(missing, ConnectionTarget::Nearby(kServiceId), "Salon"); }, "ArgumentError",
         "draft is not ready"},
        {"blank name", [&] { transfers().saveDraft(contentWithId("t2"), ConnectionTarget::Nearby(kServiceId), " \t"); },
         "ArgumentError", "draft is not ready"},
        {"pairing-link target", [&] { transfers().saveDraft(contentWithId("t2"), legacy, "Salon"); }, "StateError",
         "legacy targets cannot send general content"},
        {"other target",
         [&] {
             // Content and name match the saved draft; the address in place of the service id is
             // the whole difference.
             transfers().saveDraft(contentWithId("t1"), ConnectionTarget::Direct(DeviceEndpoint("10.0.0.1", 1)),
                                   "Salon");
         },
         "StateError", "draft is already bound to different content or target"},
        {"other sources", [&] { transfers().saveDraft(otherSources, ConnectionTarget::Nearby(kServiceId), "Salon"); },
         "StateError", "draft is already bound to different content or target"},
        {"other content", [&] { transfers().saveDraft(otherContent, ConnectionTarget::Nearby(kServiceId), "Salon"); },
         "StateError", "draft is already bound to different content or target"},
        {"already paired",
         [&] { transfers().saveDraft(contentWithId("paired"), ConnectionTarget::Nearby(kServiceId), "Salon"); },
         "StateError", "draft was already paired"},
        {"draft state of a paired job",
         [&] { transfers().draftState(transfer::TransferJob::outgoing(manifestWithId("t1"), identity(1))); },
         "ArgumentError", "only unpaired drafts have draft state"},
        {"draft state of a receive",
         [&] { transfers().draftState(transfer::TransferJob::incoming(manifestWithId("t1"), identity(1))); },
         "ArgumentError", "only unpaired drafts have draft state"},
    };
    // Taken after the setup and before the first refusal. The comparison at the end also shows
    // that the refused saves of t2 and "paired" left no partial draft behind.
    const std::string before = draftRows();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expectRefusal(row.call, row.type, row.message);
    }
    EXPECT_EQ(draftRows(), before);
}

// One damaged draft must not keep the others from loading: it is skipped, reported by one log
// line, and its row stays as it was.
TEST_F(DraftStoreTest, SkipsADamagedDraftAndLoadsTheOthers) {
    struct Row {
        const char* name;
        std::string damage;
        const char* logged;
    };
    // Each row damages one part of the stored draft. The second copies the manifest together with
    // its digest from "good", so the two agree with each other and only the transfer id is wrong;
    // a check of the digest against the bytes alone would accept it. In the third the bytes cannot
    // be decoded, and the log names that error rather than a changed manifest.
    const Row rows[] = {
        {"digest changed", "UPDATE transfer_draft SET manifest_digest = 'x' WHERE transfer_id = 'bad';",
         "StateError: stored draft manifest changed"},
        {"manifest of another id",
         "UPDATE transfer_draft SET (manifest, manifest_digest) = "
         "(SELECT manifest, manifest_digest FROM transfer_draft WHERE transfer_id = 'good') WHERE transfer_id = 'bad';",
         "StateError: stored draft manifest changed"},
        {"manifest bytes broken", "UPDATE transfer_draft SET manifest = x'20ff' WHERE transfer_id = 'bad';",
         "WireException"},
        {"unknown state", "UPDATE transfer_draft SET state = 'SLEEPING' WHERE transfer_id = 'bad';",
         "ArgumentError: unknown transfer job state"},
        {"paused without a reason", "UPDATE transfer_draft SET state = 'PAUSED' WHERE transfer_id = 'bad';",
         "ArgumentError: stored pause reason does not match state"},
        {"target unreadable", "UPDATE transfer_draft SET target = 'nowhere' WHERE transfer_id = 'bad';",
         "ArgumentError"},
        {"source missing", "DELETE FROM transfer_draft_source WHERE transfer_id = 'bad';",
         "ArgumentError: content sources must match readable manifest entries"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        transfers().saveDraft(contentWithId("good"), ConnectionTarget::Nearby(kServiceId), "Salon");
        // Saved in the same way as "good", so the damage that follows is what separates the two.
        transfers().saveDraft(contentWithId("bad"), ConnectionTarget::Nearby(kServiceId), "Salon");
        // Changes the file from outside while the store is open, so drafts() has to read the
        // damaged row as it now stands.
        shell(row.damage);
        const std::string before = draftRows();

        ::testing::internal::CaptureStderr();
        // Loading is the one call made while stderr is captured, so the log text holds what
        // loading wrote and nothing from the setup.
        const auto drafts = transfers().drafts();
        const std::string log = ::testing::internal::GetCapturedStderr();

        ASSERT_EQ(drafts.size(), 1u);
        EXPECT_EQ(drafts[0].job().transferId(), "good");
        // Counts line breaks: one skipped draft gives one log line, even when the error has a
        // message of its own.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_NE(log.find("damaged transfer draft"), std::string::npos) << log;
        EXPECT_NE(log.find(row.logged), std::string::npos) << log;
        // Loading neither repairs nor deletes the damaged row.
        EXPECT_EQ(draftRows(), before);
        // Empties both tables for the next round. A draft left here would not be written again by
        // the next save, since saving an existing id keeps the stored row.
        shell("DELETE FROM transfer_draft_source; DELETE FROM transfer_draft;");
    }
}

class HistoryStoreTest : public OpenStoreTest {
protected:
    std::vector<std::string> sourceIds() {
        std::vector<std::string> ids;
        for (const auto& row : transfers().legacy()) {
            ids.push_back(row.source_id);
        }
        return ids;
    }
};

// The example record of the history format: its fingerprint is the BLAKE2b-256 of
// "4:SEND5:Salon2:421:31:11:03:1004:true", as b2sum computes it.
TEST_F(HistoryStoreTest, FingerprintsARecordByItsLengthPrefixedFields) {
    // Each field is written as its length, a colon and its value: 4:SEND, 5:Salon, 2:42, then sent
    // 1:3, skipped 1:1, failed 1:0, bytes 3:100 and completed 4:true. The lengths keep neighbours
    // apart: counts 1 and 11 give 1:12:11, while 11 and 1 give 2:111:1, though both would read 111
    // without them.
    const LegacyTransferRecord salon(TransferDirection::SEND, "Salon", 42, TransferStats(3, 1, 0, 100));
    const LegacyTransferRecord cati(TransferDirection::RECEIVE, "Çatı", 7, TransferStats(0, 0, 2, 0), false);
    transfers().importLegacyRecords("ios", {salon, cati});

    const auto rows = transfers().legacy();
    ASSERT_EQ(rows.size(), 2u);
    // The later finish time, 42 against 7, puts this record first. The id is the namespace, the
    // fingerprint and a number that starts at 0 for equal records.
    EXPECT_EQ(rows[0].source_id, "ios:" + b2sum("4:SEND5:Salon2:421:31:11:03:1004:true") + ":0");
    EXPECT_EQ(rows[0].peer_name, "Salon");
    EXPECT_EQ(rows[0].direction, "SEND");
    EXPECT_EQ(rows[0].finished_at, 42);
    EXPECT_EQ(rows[0].sent, 3);
    EXPECT_EQ(rows[0].skipped, 1);
    EXPECT_EQ(rows[0].bytes, 100);
    EXPECT_EQ(rows[0].completed, 1);
    // Lengths count UTF-8 bytes, not characters: the four letters of this name take 6 bytes, since
    // two of them need two bytes each.
    EXPECT_EQ(rows[1].source_id, "ios:" + b2sum("7:RECEIVE6:Çatı1:71:01:01:21:05:false") + ":0");
    EXPECT_EQ(rows[1].completed, 0);
}

// Equal records within one import are numbered, so both are kept. Numbering starts again with the
// next import, so the same list produces the same ids and adds nothing.
TEST_F(HistoryStoreTest, ARepeatedImportAddsNothingWhileIdenticalRecordsOfOneImportAreAllKept) {
    const LegacyTransferRecord record(TransferDirection::SEND, "Salon", 42, TransferStats(3, 1, 0, 100));
    // Differs from the first record in the completed flag alone, which is enough for a fingerprint
    // of its own.
    const LegacyTransferRecord unfinished(TransferDirection::SEND, "Salon", 42, TransferStats(3, 1, 0, 100), false);
    const std::vector<LegacyTransferRecord> records{record, record, unfinished};
    transfers().importLegacyRecords("ios", records);
    const auto first = transfers().legacy();
    transfers().importLegacyRecords("ios", records);
    // A shorter import with the same record produces the id ending in :0 once more, which is
    // already stored. The row ending in :1 stays although this list has no second copy.
    transfers().importLegacyRecords("ios", {record});
    EXPECT_EQ(transfers().legacy(), first);

    ASSERT_EQ(first.size(), 3u);
    const std::string print = b2sum("4:SEND5:Salon2:421:31:11:03:1004:true");
    const auto ids = sourceIds();
    // The two equal records share a fingerprint and end in :0 and :1. The unfinished one has its
    // own fingerprint and so starts at :0 as well.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "ios:" + print + ":0"), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "ios:" + print + ":1"), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "ios:" + b2sum("4:SEND5:Salon2:421:31:11:03:1005:false") + ":0"), 1);
}

TEST_F(HistoryStoreTest, StoresABlankNameAsTheUnnamedDeviceButFingerprintsItAsGiven) {
    transfers().importLegacyRecords(
        "ios", {LegacyTransferRecord(TransferDirection::SEND, " ", 1, TransferStats(1, 0, 0, 1)),
                LegacyTransferRecord(TransferDirection::SEND, "İsimsiz cihaz", 1, TransferStats(1, 0, 0, 1))});
    // Both records finished at 1, so their order depends on the source ids. The checks below hold
    // whichever comes first.
    const auto rows = transfers().legacy();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].peer_name, "İsimsiz cihaz");
    EXPECT_EQ(rows[1].peer_name, "İsimsiz cihaz");
    EXPECT_NE(rows[0].source_id, rows[1].source_id);
}

// An import is all or nothing. In the rows with two records the good one comes first, so a version
// that wrote records as it met them would leave it behind for the check at the end.
TEST_F(HistoryStoreTest, OneBadRecordImportsNothing) {
    const LegacyTransferRecord good(TransferDirection::SEND, "Salon", 42, TransferStats(3, 1, 0, 100));
    struct Row {
        const char* name;
        std::function<void()> call;
        const char* message;
    };
    // Records and statistics are built inside the calls, so a refusal raised while building them
    // is caught too. The blank namespace comes with an empty list, which shows that it is refused
    // even when there is nothing to import.
    const Row rows[] = {
        {"blank namespace before any record", [&] { transfers().importLegacyRecords(" ", {}); },
         "legacy history namespace is empty"},
        {"negative finish time",
         [&] {
             transfers().importLegacyRecords(
                 "ios", {good, LegacyTransferRecord(TransferDirection::SEND, "Salon", -1, TransferStats(0, 0, 0, 0))});
         },
         "invalid legacy transfer"},
        {"negative count",
         [&] {
             transfers().importLegacyRecords(
                 "ios", {good, LegacyTransferRecord(TransferDirection::SEND, "Salon", 1, TransferStats(0, -1, 0, 0))});
         },
         "invalid legacy transfer statistics"},
        {"negative bytes",
         [&] {
             // importLegacy takes the finished source id and a single record, so these rows test
             // its argument checks without a namespace or fingerprint.
             transfers().importLegacy("ios:x:0", TransferDirection::SEND, "Salon", 1, TransferStats(0, 0, 0, -1), true);
         },
         "invalid legacy transfer statistics"},
        {"blank source id",
         [&] { transfers().importLegacy("", TransferDirection::SEND, "Salon", 1, TransferStats(0, 0, 0, 0), true); },
         "invalid legacy transfer"},
        {"blank peer name",
         [&] { transfers().importLegacy("ios:x:0", TransferDirection::SEND, "", 1, TransferStats(0, 0, 0, 0), true); },
         "invalid legacy transfer"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expectRefusal(row.call, "ArgumentError", row.message);
    }
    // Runs once after all the refusals, so a row written by one of them would show here.
    EXPECT_TRUE(transfers().legacy().empty());
}

TEST(LegacyTransferRecordTest, ComparesAndPrintsAllItsFields) {
    const LegacyTransferRecord record(TransferDirection::SEND, "Salon", 42, TransferStats(3, 1, 0, 100));
    EXPECT_EQ(record.toString(), "LegacyTransferRecord(direction=SEND, peerName=Salon, finishedAt=42, "
                                 "stats=TransferStats(sent=3, skipped=1, failed=0, bytes=100), completed=true)");
    const LegacyTransferRecord unfinished(TransferDirection::SEND, "Salon", 42, TransferStats(3, 1, 0, 100), false);
    EXPECT_NE(record, unfinished);
    // Passes the completed flag explicitly, which shows that leaving it out means true.
    EXPECT_EQ(record, LegacyTransferRecord(TransferDirection::SEND, "Salon", 42, TransferStats(3, 1, 0, 100), true));
    // Equal records must hash equally, or hashed containers could not find a record by an equal
    // one.
    EXPECT_EQ(std::hash<LegacyTransferRecord>{}(record),
              std::hash<LegacyTransferRecord>{}(
                  LegacyTransferRecord(TransferDirection::SEND, "Salon", 42, TransferStats(3, 1, 0, 100))));
}

} // namespace
} // namespace tandrel::store::testing
