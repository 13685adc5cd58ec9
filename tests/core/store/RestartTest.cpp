// Closing the store and opening the same file again, as a new process does.
#include "OpenStoreFixture.h"
#include "runtime/Text.h"
#include "store/StoredManifest.h"
#include "wire/MsgCodec.h"
#include "wire/TransferBinding.h"
#include "wire/TransferRequest.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::store::testing {
namespace {

using device::ConnectionTarget;
using transfer::ContentReference;
using transfer::TransferDirection;
using transfer::TransferItemResult;
using transfer::TransferItemStatus;
using transfer::TransferJobState;
using transfer::TransferPauseReason;

transfer::TransferManifest manifestWithId(const std::string& transferId) {
    return transfer::TransferManifest(transferId, {"e0", "e2"},
                                      {transfer::test::folder("e0", "Photos"),
                                       transfer::test::file("e1", "Photos/a.jpg", 20'000'000),
                                       transfer::test::file("e2", "b.txt", 5)});
}

TransferStore::Sources sendSources() {
    return {{"e1", ContentReference("token-1", "v1")}, {"e2", ContentReference("token-2")}};
}

// What the store shows of everything it keeps, in the forms its callers read.
struct Contents {
    std::vector<Transfer_job> jobs;
    std::map<std::int64_t, std::vector<Transfer_entry>> entries;
    std::map<std::int64_t, TransferStore::Sources> sources;
    std::map<std::string, std::vector<wire::TransferChunkCheckpoint>> chunks;
    std::map<std::int64_t, std::vector<TransferItemResult>> results;

    static Contents of(TransferStore& store) {
        Contents contents;
        contents.jobs = store.all();
        for (const auto& job : contents.jobs) {
            contents.entries[job.id] = store.entries(job.id);
            contents.sources[job.id] = store.sources(job.id);
            contents.results[job.id] = store.results(job.id);
            for (const auto& entry : contents.entries[job.id]) {
                contents.chunks[std::to_string(job.id) + "/" + entry.entry_id] = store.chunks(job.id, entry.entry_id);
            }
        }
        return contents;
    }
};

class RestartTest : public OpenStoreTest {};

TEST_F(RestartTest, RestoresJobsEntriesCheckpointsAndDraftsAndPausesWhatWasLive) {
    now_ = 1'000;
    trustPeer(1);
    // A receive under way: a reserved folder, one file verified, the other half received.
    const auto receiving =
        transfers().begin(manifestWithId("receiving"), identity(1), TransferDirection::RECEIVE, "/recv").id;
    transfers().directory(receiving, "Tandrel-00000000000000aa");
    transfers().path(receiving, "e2", "b.txt");
    transfers().result(receiving, TransferItemResult("e2", TransferItemStatus::VERIFIED, 5, "b.txt"),
                       std::vector<std::uint8_t>(32, 0x5a));
    transfers().path(receiving, "e1", "Photos/a.jpg");
    transfers().chunk(receiving, "e1", wire::TransferChunkCheckpoint(0, 8'388'608, std::string(64, 'c')));
    transfers().chunk(receiving, "e1", wire::TransferChunkCheckpoint(1, 8'388'608, std::string(64, 'd')));
    shell("UPDATE transfer_job SET approval_epoch = 1;");
    transfers().state(receiving, TransferJobState::TRANSFERRING);
    // A send the user paused, a receive that failed.
    const auto paused =
        transfers()
            .begin(manifestWithId("paused"), identity(1), TransferDirection::SEND, std::nullopt, sendSources())
            .id;
    transfers().state(paused, TransferJobState::PAUSED, TransferPauseReason::USER);
    // It had reached part of one file and all of the other, with no verdict on either yet.
    transfers().reached(paused, "e1", 9'000'000);
    transfers().reached(paused, "e2", 5);
    EXPECT_THROW(transfers().reached(paused, "e2", -1), runtime::ArgumentError);
    const auto failed =
        transfers().begin(manifestWithId("failed"), identity(1), TransferDirection::RECEIVE, "/recv").id;
    transfers().state(failed, TransferJobState::FAILED, std::nullopt, std::nullopt,
                      transfer::TransferFailure::NO_SPACE);
    // Two drafts: one queued for a typed address, one the user paused.
    const ConnectionTarget direct = ConnectionTarget::Direct(device::DeviceEndpoint("192.168.1.7", 4040), "Ofis");
    const ConnectionTarget nearby = ConnectionTarget::Nearby("mdns:0123456789abcdef0123456789abcdef");
    transfers().saveDraft(transfer::SelectedContent(manifestWithId("draft-queued"), sendSources()), direct, "Ofis");
    transfers().saveDraft(transfer::SelectedContent(manifestWithId("draft-paused"), sendSources()), nearby, "Salon");
    transfers().draftState(transfer::TransferJob::restore(manifestWithId("draft-paused"), TransferDirection::SEND,
                                                          std::nullopt, TransferJobState::PAUSED,
                                                          TransferPauseReason::USER, {}, std::nullopt, std::nullopt));

    const Contents before = Contents::of(transfers());
    ASSERT_EQ(before.chunks.at(std::to_string(receiving) + "/e1").size(), 2u);

    reopen();
    now_ = 5'000;
    transfers().recoverInterrupted();
    const Contents after = Contents::of(transfers());

    // Only the live receive changed, and only its state, pause reason and time.
    std::vector<Transfer_job> expectedJobs = before.jobs;
    for (auto& job : expectedJobs) {
        if (job.id == receiving) {
            job.state = "PAUSED";
            job.pause_reason = "PROCESS_RESTART";
            job.updated_at = 5'000;
        }
    }
    std::sort(expectedJobs.begin(), expectedJobs.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    std::vector<Transfer_job> actualJobs = after.jobs;
    std::sort(actualJobs.begin(), actualJobs.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    EXPECT_EQ(actualJobs, expectedJobs);
    EXPECT_EQ(after.entries, before.entries);
    EXPECT_EQ(after.sources, before.sources);
    EXPECT_EQ(after.chunks, before.chunks);
    EXPECT_EQ(after.results, before.results);

    const auto job = transfers().job(receiving);
    EXPECT_EQ(job.state(), TransferJobState::PAUSED);
    EXPECT_EQ(job.pauseReason(), TransferPauseReason::PROCESS_RESTART);
    EXPECT_EQ(job.peer(), identity(1));
    // The verified file and the two chunks stored of the other are reached.
    EXPECT_EQ(job.progress().bytes(), 5 + 2 * 8'388'608);
    EXPECT_EQ(job.progress().processedItems(), 1);
    EXPECT_EQ(transfers().job(paused).pauseReason(), TransferPauseReason::USER);
    EXPECT_EQ(transfers().job(paused).progress().bytes(), 9'000'005);
    EXPECT_EQ(transfers().job(paused).progress().processedItems(), 0);
    EXPECT_EQ(transfers().job(failed).failure(), transfer::TransferFailure::NO_SPACE);
    EXPECT_EQ(transfers().manifest(receiving).entries(), manifestWithId("receiving").entries());

    const auto drafts = transfers().drafts();
    ASSERT_EQ(drafts.size(), 2u);
    std::map<std::string, const TransferDraft*> byId;
    for (const auto& draft : drafts) {
        byId[draft.job().transferId()] = &draft;
    }
    const auto& queued = *byId.at("draft-queued");
    EXPECT_EQ(queued.target(), direct);
    EXPECT_EQ(queued.name(), "Ofis");
    EXPECT_EQ(queued.content().sources(), sendSources());
    EXPECT_EQ(queued.content().manifest().entries(), manifestWithId("draft-queued").entries());
    EXPECT_EQ(queued.job().state(), TransferJobState::PAUSED);
    EXPECT_EQ(queued.job().pauseReason(), TransferPauseReason::PROCESS_RESTART);
    const auto& userPaused = *byId.at("draft-paused");
    EXPECT_EQ(userPaused.target(), nearby);
    EXPECT_EQ(userPaused.name(), "Salon");
    EXPECT_EQ(userPaused.job().pauseReason(), TransferPauseReason::USER);
    EXPECT_EQ(shell("SELECT transfer_id, updated_at FROM transfer_draft ORDER BY transfer_id;"),
              "draft-paused|1000\ndraft-queued|5000\n");
}

// A job read back after a restart lists its results in its manifest's order, whatever order the
// outcomes were written in: neither the entry ids ("e10" sorts before "e2") nor the paths (here
// in falling order) may decide it.
TEST_F(RestartTest, AJobReadBackListsItsResultsInTheManifestsOrder) {
    trustPeer(1);
    constexpr int kEntries = 12;
    std::vector<transfer::TransferEntry> entries;
    std::vector<std::string> expected;
    for (int i = 0; i < kEntries; ++i) {
        const auto id = "e" + std::to_string(i);
        entries.push_back(transfer::test::file(id, "dosya-" + std::string(1, static_cast<char>('z' - i)), 1));
        expected.push_back(id);
    }
    const transfer::TransferManifest manifest("ordered", expected, entries);
    const auto id = transfers().begin(manifest, identity(1), TransferDirection::RECEIVE, "/recv").id;
    for (const int i : {7, 0, 11, 3, 10, 1, 5, 2, 9, 4, 8, 6}) {
        const auto& entry = entries[static_cast<std::size_t>(i)];
        transfers().path(id, entry.id(), entry.relativePath());
        transfers().result(id, TransferItemResult(entry.id(), TransferItemStatus::VERIFIED, 1, entry.relativePath()),
                           std::vector<std::uint8_t>(32, 0x11));
    }
    transfers().state(id, TransferJobState::COMPLETED);

    reopen();
    transfers().recoverInterrupted();
    std::vector<std::string> shown;
    const auto job = transfers().job(id);
    for (const auto& result : job.results()) {
        shown.push_back(result.entryId());
    }
    EXPECT_EQ(shown, expected);
}

// A receive stored before its user approved it and left paused or live by an older version, with
// its whole manifest of entries: after a restart it is the unanswered request it was, with neither
// its entries nor its manifest (a summary takes its place), and the same request asks again and
// holds them again. A decline an older version kept whole keeps only its summary too, and stays
// final. Approved receives and sends keep everything they hold.
TEST_F(RestartTest, AnUnapprovedReceiveEndsUnansweredWithoutItsEntries) {
    trustPeer(1);
    const auto entriesOf = [&](std::int64_t id) { return transfers().entries(id).size(); };
    struct Row {
        std::string transferId;
        TransferDirection direction;
        TransferJobState state;
        std::optional<TransferPauseReason> pause;
        std::optional<transfer::TransferRejection> rejection;
        bool approved;
        // After the restart.
        std::string state_after;
        std::optional<std::string> pause_after;
        std::optional<std::string> rejection_after;
        bool entries_kept;
    };
    using transfer::TransferRejection;
    const std::vector<Row> rows{
        {"unapproved-paused", TransferDirection::RECEIVE, TransferJobState::PAUSED, TransferPauseReason::NETWORK,
         std::nullopt, false, "REJECTED", std::nullopt, "TIMED_OUT", false},
        {"unapproved-asking", TransferDirection::RECEIVE, TransferJobState::AWAITING_ACCEPTANCE, std::nullopt,
         std::nullopt, false, "REJECTED", std::nullopt, "TIMED_OUT", false},
        {"unapproved-restarted", TransferDirection::RECEIVE, TransferJobState::PAUSED,
         TransferPauseReason::PROCESS_RESTART, std::nullopt, false, "REJECTED", std::nullopt, "TIMED_OUT", false},
        {"approved-paused", TransferDirection::RECEIVE, TransferJobState::PAUSED, TransferPauseReason::NETWORK,
         std::nullopt, true, "PAUSED", "PROCESS_RESTART", std::nullopt, true},
        {"declined", TransferDirection::RECEIVE, TransferJobState::REJECTED, std::nullopt, TransferRejection::DECLINED,
         false, "REJECTED", std::nullopt, "DECLINED", false},
        {"unapproved-send", TransferDirection::SEND, TransferJobState::PAUSED, TransferPauseReason::NETWORK,
         std::nullopt, false, "PAUSED", "PROCESS_RESTART", std::nullopt, true},
    };
    std::map<std::string, std::int64_t> ids;
    for (const auto& row : rows) {
        const bool receiving = row.direction == TransferDirection::RECEIVE;
        const auto id = transfers()
                            .begin(manifestWithId(row.transferId), identity(1), row.direction,
                                   receiving ? std::optional<std::string>("/recv") : std::nullopt,
                                   receiving ? TransferStore::Sources{} : sendSources())
                            .id;
        ids[row.transferId] = id;
        if (row.approved) {
            shell("UPDATE transfer_job SET approval_epoch = 1 WHERE id = " + std::to_string(id) + ";");
            transfers().chunk(id, "e1", wire::TransferChunkCheckpoint(0, 8'388'608, std::string(64, 'c')));
        }
        transfers().state(id, row.state, row.pause, row.rejection);
        ASSERT_EQ(entriesOf(id), 3u);
    }

    reopen();
    now_ = 5'000;
    transfers().recoverInterrupted();

    for (const auto& row : rows) {
        SCOPED_TRACE(row.transferId);
        const auto id = ids.at(row.transferId);
        const auto stored = transfers().get(id);
        EXPECT_EQ(stored.state, row.state_after);
        EXPECT_EQ(stored.pause_reason, row.pause_after);
        EXPECT_EQ(stored.rejection, row.rejection_after);
        EXPECT_EQ(stored.manifest_digest, wire::TransferBinding::of(manifestWithId(row.transferId)).manifestDigest());
        EXPECT_EQ(entriesOf(id), row.entries_kept ? 3u : 0u);
        const auto manifest = transfers().manifest(id);
        if (row.entries_kept) {
            EXPECT_EQ(manifest.entries(), manifestWithId(row.transferId).entries());
        } else {
            // What the history shows of it: its transfer id, its first root, its whole size and how
            // many entries it held.
            EXPECT_EQ(manifest.transferId(), row.transferId);
            EXPECT_EQ(manifest.entries(), std::vector{transfer::TransferEntry(
                                              std::string(transfer::TransferManifest::kSummaryId), "Photos",
                                              transfer::TransferContentKind::FILE, 20'000'005, std::nullopt)});
            EXPECT_TRUE(manifest.summarized());
            EXPECT_EQ(manifest.entryCount(), 3u);
            EXPECT_EQ(transfers().job(id).manifest().entryCount(), 3u);
        }
        if (row.approved) {
            EXPECT_EQ(transfers().chunks(id, "e1").size(), 1u);
        }
    }
    // Nothing of the unanswered requests is left to load: the jobs restore without results.
    EXPECT_TRUE(transfers().job(ids.at("unapproved-paused")).results().empty());
    EXPECT_EQ(shell("SELECT count(*) FROM transfer_chunk;"), "1\n");

    // The same request asks again and takes its row over with its entries; a declined one stays
    // refused.
    const auto again = manifestWithId("unapproved-paused");
    EXPECT_FALSE(transfers().rejection(identity(1), again));
    EXPECT_FALSE(transfers().canResume(identity(1), again));
    EXPECT_EQ(transfers().destination(identity(1), again), "/recv");
    // The row handed back is the one it rewrote, not the one it found.
    const auto takenOver = transfers().begin(again, identity(1), TransferDirection::RECEIVE, "/recv");
    EXPECT_EQ(takenOver, transfers().get(ids.at("unapproved-paused")));
    EXPECT_EQ(entriesOf(ids.at("unapproved-paused")), 3u);
    EXPECT_EQ(transfers().manifest(ids.at("unapproved-paused")).entries(), again.entries());
    EXPECT_EQ(transfers().get(ids.at("unapproved-paused")).manifest, StoredManifest::of(again).encoded);
    const auto declined = manifestWithId("declined");
    EXPECT_EQ(transfers().rejection(identity(1), declined), TransferRejection::DECLINED);
    EXPECT_THROW(transfers().begin(declined, identity(1), TransferDirection::RECEIVE, "/recv"), runtime::StateError);
}

// A summary carries the entry count of its request under a key of its own, which a reader without
// it (an earlier version) skips, reading the one entry as before. A request that really had one
// entry under the summary's id is summarised as one entry.
TEST_F(RestartTest, ASummaryKeepsItsRequestsEntryCountInAFormEveryVersionReads) {
    trustPeer(1);
    using transfer::TransferManifest;
    using transfer::TransferRejection;
    const std::string summaryId(TransferManifest::kSummaryId);
    struct Row {
        std::string name;
        TransferManifest manifest;
        // What this row's version stored in place of the manifest, or none to leave the whole one.
        std::function<std::optional<std::vector<std::uint8_t>>(const TransferManifest&)> stored;
        TransferRejection rejection;
        std::optional<std::size_t> count;
    };
    const std::vector<Row> rows{
        {"this version's summary", manifestWithId("summarized"),
         [](const TransferManifest& whole) { return StoredManifest::of(TransferManifest::summaryOf(whole)).encoded; },
         TransferRejection::DECLINED, 3u},
        {"a whole request of one entry with the summary's id",
         TransferManifest("one-entry", {summaryId}, {transfer::test::file(summaryId, "a.txt", 3)}),
         [](const TransferManifest&) { return std::nullopt; }, TransferRejection::DECLINED, 1u},
    };
    std::map<std::string, std::int64_t> ids;
    for (const auto& row : rows) {
        const auto id = transfers().begin(row.manifest, identity(1), TransferDirection::RECEIVE, "/recv").id;
        if (const auto bytes = row.stored(row.manifest)) {
            shell("DELETE FROM transfer_entry WHERE job_id = " + std::to_string(id) + "; UPDATE transfer_job SET " +
                  "manifest = X'" + runtime::hex(*bytes) + "' WHERE id = " + std::to_string(id) + ";");
        }
        transfers().state(id, TransferJobState::REJECTED, std::nullopt, row.rejection);
        ids[row.name] = id;
    }

    reopen();
    transfers().recoverInterrupted();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto id = ids.at(row.name);
        const auto manifest = transfers().job(id).manifest();
        EXPECT_TRUE(manifest.summarized());
        EXPECT_EQ(manifest.entryCount(), row.count);
        EXPECT_EQ(manifest.totalBytes(), row.manifest.totalBytes());
        EXPECT_TRUE(transfers().entries(id).empty());
        const auto stored = transfers().get(id);
        EXPECT_EQ(stored.manifest_digest, wire::TransferBinding::of(row.manifest).manifestDigest());
        // What a reader without the count reads: the summary's one entry.
        const auto message = wire::MsgCodec::instance().decode(stored.manifest);
        const auto* request = dynamic_cast<const wire::TransferRequest*>(message.get());
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->entries(), manifest.entries());
    }
}

} // namespace
} // namespace tandrel::store::testing
