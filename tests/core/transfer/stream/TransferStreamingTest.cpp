// Whole transfers between two real stacks over loopback: request, consent, chunks with digests,
// per-entry results, resume from checkpoints, and content or storage that fails part-way.
#include "core/transfer/TransferStacks.h"

#include "store/TransferStore.h"
#include "transfer/model/ContentAccessFailure.h"
#include "transfer/model/SelectedContent.h"

#include <gtest/gtest.h>

namespace tandrel::transfer::test {
namespace {

// The second chunk holds exactly 1'000 bytes, and the resume test relies on that: with chunk 0
// already held, 1'000 is the whole byte count it expects in both reports.
constexpr std::int64_t kBigSize = kChunkSize + 1'000; // two chunks, the second short

// A folder with a file of two chunks and a small file, and an empty file at the top.
TransferManifest streamingManifest() {
    // The id "aktarim-1" is what the job lookups below search for. File sizes add up to kBigSize +
    // 5'000, since the folder and the empty file count as 0, while the folder still counts as one
    // of the four entries. "big" stands before "note", so a verified note shows that the run went
    // on after a failure of big.
    return TransferManifest(
        "aktarim-1", {"d0", "empty"},
        {TransferEntry("d0", "Belgeler", TransferContentKind::FOLDER, 0, std::nullopt),
         TransferEntry("big", "Belgeler/büyük.bin", TransferContentKind::FILE, kBigSize, std::nullopt),
         TransferEntry("note", "Belgeler/not.txt", TransferContentKind::TEXT, 5'000, std::nullopt),
         TransferEntry("empty", "boş.txt", TransferContentKind::FILE, 0, std::nullopt)});
}

SelectedContent streamingSelection() {
    // The folder has no reference because it has no content to read. The reference to "note"
    // carries no version while "big" asks for "v1", so the row that stores big as "v2" can fail on
    // the version alone.
    return SelectedContent(streamingManifest(), {{"big", ContentReference("big", "v1")},
                                                 {"note", ContentReference("note")},
                                                 {"empty", ContentReference("empty", "v1")}});
}

class TransferStreamingTest : public ::testing::Test {
protected:
    // The contents are put in place before a test body runs. Using big_ and note_ here is sound
    // although they are declared after stacks_, because members are initialised before the
    // constructor's body starts.
    TransferStreamingTest() {
        stacks_.content->put("big", MemoryContent::Item{big_, "v1", std::nullopt, 3'000'000});
        stacks_.content->put("note", note_);
        stacks_.content->put("empty", MemoryContent::Item({}, "v1"));
    }

    // Reads the stored job, not the in-memory report, so the tests see what would still be there
    // for a later resume. A job that does not exist gives "none", which turns a missing row into a
    // readable mismatch instead of an access to an empty optional.
    std::string senderJobState() {
        const auto job = stacks_.sender.store->transfers().find(stacks_.receiver->deviceIdentity(),
                                                                TransferDirection::SEND, "aktarim-1");
        return job ? job->state : "none";
    }

    // Keys the results by entry so that checks do not depend on their order. emplace keeps the
    // first result of a repeated id, so a map of size 4 means four distinct entries.
    std::map<std::string, TransferItemResult> resultsById(const std::vector<TransferItemResult>& items) {
        std::map<std::string, TransferItemResult> byId;
        for (const auto& item : items) {
            byId.emplace(item.entryId(), item);
        }
        return byId;
    }

    TransferStacks stacks_;
    // The second argument differs between the two contents, and other tests use 9 for bytes that
    // must not match big_.
    const std::vector<std::uint8_t> big_ = pattern(kBigSize, 1);
    const std::vector<std::uint8_t> note_ = pattern(5'000, 2);
};

TEST_F(TransferStreamingTest, AnAcceptedTransferArrivesWholeAndVerifiedWithAResultPerEntry) {
    const auto sent = stacks_.send(streamingSelection());
    ASSERT_FALSE(sent.failure) << sent.failureType();
    EXPECT_EQ(sent.consent, TransferConsent::accepted());
    // Each side has its own outcome, so a transfer that ended well for the sender is still checked
    // on the receiver.
    const auto received = stacks_.received();
    ASSERT_FALSE(received.failure) << received.failureType();
    EXPECT_EQ(received.consent, TransferConsent::accepted());

    EXPECT_EQ(stacks_.sink->bytes("big"), big_);
    EXPECT_EQ(stacks_.sink->bytes("note"), note_);
    EXPECT_TRUE(stacks_.sink->bytes("empty").empty());
    // written() lists the chunk indices that reached the sink. An empty file completes without a
    // single chunk, so code that waits for one before finishing an entry would break here.
    EXPECT_EQ(stacks_.sink->written("big"), (std::vector<std::int32_t>{0, 1}));
    EXPECT_TRUE(stacks_.sink->written("empty").empty());

    // Both reports are dereferenced from here on, so their absence has to stop the test.
    ASSERT_TRUE(stacks_.senderReport && stacks_.receiverReport);
    // The receiver's verdicts must reach the sender unchanged, entry by entry, including status
    // and saved path.
    EXPECT_EQ(stacks_.senderReport->items(), stacks_.receiverReport->items());
    EXPECT_EQ(stacks_.senderReport->bytes(), kBigSize + 5'000);
    EXPECT_EQ(stacks_.receiverReport->bytes(), kBigSize + 5'000);
    const auto results = resultsById(stacks_.senderReport->items());
    // Four results for three contents: the folder gets its own result too.
    ASSERT_EQ(results.size(), 4u);
    for (const auto& [id, result] : results) {
        SCOPED_TRACE(id);
        EXPECT_EQ(result.status(), TransferItemStatus::VERIFIED);
    }
    EXPECT_EQ(results.at("big").bytes(), kBigSize);
    EXPECT_EQ(results.at("big").savedPath(), "Belgeler/büyük.bin");

    EXPECT_EQ(senderJobState(), "COMPLETED");
    const auto job = stacks_.sender.store->transfers().find(stacks_.receiver->deviceIdentity(), TransferDirection::SEND,
                                                            "aktarim-1");
    // The results are stored with the job as well, one per entry, so they outlast the report
    // object.
    EXPECT_EQ(stacks_.sender.store->transfers().results(job->id).size(), 4u);

    // Sender and receiver count progress separately, yet both must never go backwards and must end
    // at the same total: all bytes and 4 entries, the folder included.
    for (auto* log : {&stacks_.senderProgress, &stacks_.receiverProgress}) {
        const auto reports = log->reports();
        ASSERT_FALSE(reports.empty());
        EXPECT_TRUE(log->monotonic());
        EXPECT_EQ(reports.back(), TransferProgress(kBigSize + 5'000, 4));
    }
    // A finished transfer has to give back the slot on both sides and clear the incoming request;
    // otherwise the next transfer would find the stack busy.
    EXPECT_FALSE(stacks_.senderAdmission.busy());
    EXPECT_FALSE(stacks_.receiverAdmission.busy());
    EXPECT_EQ(stacks_.receiverAdmission.incoming().value(), nullptr);
    EXPECT_EQ(stacks_.sink->pauses, 0);
}

TEST_F(TransferStreamingTest, AResumedTransferSendsOnlyTheChunksTheReceiverLacks) {
    // The factory has to be replaced before send(), because the sink it makes is what tells the
    // sender which chunks and results are already there.
    stacks_.makeSink = [this](const IncomingTransfer& incoming) {
        auto sink = std::make_shared<MemorySink>(incoming.manifest(), incoming.sender());
        // These are the real first kChunkSize bytes of big, so their digest agrees with the
        // sender's and the chunk can be skipped.
        sink->holdChunk("big", 0, std::vector<std::uint8_t>(big_.begin(), big_.begin() + kChunkSize));
        // A finished result stands for the whole entry: note is not sent again, which is why its
        // 5'000 bytes are missing from the byte counts below.
        sink->holdResult(TransferItemResult("note", TransferItemStatus::VERIFIED, 5'000, "Belgeler/not.txt"));
        return sink;
    };
    const auto sent = stacks_.send(streamingSelection());
    ASSERT_FALSE(sent.failure) << sent.failureType();
    ASSERT_FALSE(stacks_.received().failure);

    EXPECT_EQ(stacks_.sink->written("big"), std::vector<std::int32_t>{1});
    EXPECT_EQ(stacks_.sink->bytes("big"), big_);
    // The reports count what this run carried, not the size of the content: kBigSize - kChunkSize
    // = 1'000. Progress, in contrast, ends at the full kBigSize + 5'000.
    EXPECT_EQ(stacks_.senderReport->bytes(), 1'000);
    EXPECT_EQ(stacks_.receiverReport->bytes(), 1'000);
    for (const auto& item : stacks_.senderReport->items()) {
        EXPECT_EQ(item.status(), TransferItemStatus::VERIFIED) << item.entryId();
    }
    // The chunk held already counts toward the progress of its entry.
    EXPECT_EQ(stacks_.senderProgress.reports().back().bytes(), kBigSize + 5'000);
    EXPECT_TRUE(stacks_.senderProgress.monotonic());
    EXPECT_EQ(senderJobState(), "COMPLETED");
}

// A failure of one entry's content or storage ends that entry only; the transfer completes.
TEST_F(TransferStreamingTest, AnEntryWhoseContentOrStorageFailsEndsAloneWithItsReason) {
    // arrange changes one thing in otherwise healthy stacks, either the content of "big" or the
    // sink factory, and failure is the reason that both sides must then report for that entry.
    struct Row {
        const char* name;
        std::function<void(TransferStacks&, const std::vector<std::uint8_t>&)> arrange;
        TransferFailure failure;
    };
    const Row rows[] = {
        {"content shrank while it was read",
         [](TransferStacks& stacks, const std::vector<std::uint8_t>& big) {
             // The version stays "v1" and the manifest still promises kBigSize, so the 10 missing
             // bytes are the sole sign that the content changed.
             stacks.content->put("big",
                                 MemoryContent::Item{std::vector<std::uint8_t>(big.begin(), big.end() - 10), "v1"});
         },
         TransferFailure::SOURCE_CHANGED},
        {"content grew while it was read",
         [](TransferStacks& stacks, std::vector<std::uint8_t> big) {
             // One byte beyond the promised size is enough. The lambda takes its own copy of the
             // content because it appends to it, and big_ must stay intact for the following rows.
             big.push_back(0);
             stacks.content->put("big", MemoryContent::Item{big, "v1"});
         },
         TransferFailure::SOURCE_CHANGED},
        {"content has another version",
         [](TransferStacks& stacks, const std::vector<std::uint8_t>& big) {
             // The bytes are the same here and the version alone differs, so a comparison of
             // content or length would not notice it.
             stacks.content->put("big", MemoryContent::Item{big, "v2"});
         },
         TransferFailure::SOURCE_CHANGED},
        {"access was revoked",
         [](TransferStacks& stacks, const std::vector<std::uint8_t>& big) {
             // The failure set on the item must come through as its own reason and not be folded
             // into SOURCE_CHANGED.
             stacks.content->put("big", MemoryContent::Item{big, "v1", ContentAccessFailure::ACCESS_REVOKED});
         },
         TransferFailure::ACCESS_REVOKED},
        {"a held chunk no longer matches the content",
         [](TransferStacks& stacks, const std::vector<std::uint8_t>&) {
             stacks.makeSink = [](const IncomingTransfer& incoming) {
                 auto sink = std::make_shared<MemorySink>(incoming.manifest(), incoming.sender());
                 // The held chunk has the right length but other bytes, so its digest cannot match
                 // the sender's. The entry fails instead of mixing an old first chunk with a new
                 // second one.
                 sink->holdChunk("big", 0, pattern(kChunkSize, 9));
                 return sink;
             };
         },
         TransferFailure::SOURCE_CHANGED},
        {"the receiver's disk is full",
         [](TransferStacks& stacks, const std::vector<std::uint8_t>&) {
             stacks.makeSink = [](const IncomingTransfer& incoming) {
                 auto sink = std::make_shared<MemorySink>(incoming.manifest(), incoming.sender());
                 // This failure starts at the receiver, unlike those in the content rows, and
                 // still has to appear in the sender's report.
                 sink->fillDiskAt("big");
                 return sink;
             };
         },
         TransferFailure::NO_SPACE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row gets new stacks, so jobs, held chunks and results of one row cannot affect the
        // next. The fixture's own stacks_ is not used.
        TransferStacks stacks;
        stacks.content->put("note", note_);
        stacks.content->put("empty", MemoryContent::Item({}, "v1"));
        stacks.content->put("big", MemoryContent::Item{big_, "v1"});
        // This comes after the default contents and before send(), so that the row's own version
        // of "big" is the one in place when the transfer starts.
        row.arrange(stacks, big_);

        const auto sent = stacks.send(streamingSelection());
        ASSERT_FALSE(sent.failure) << sent.failureType();
        ASSERT_FALSE(stacks.received().failure) << stacks.received().failureType();
        const auto results = resultsById(stacks.receiverReport->items());
        EXPECT_EQ(results.at("big").status(), TransferItemStatus::FAILED);
        EXPECT_EQ(results.at("big").failure(), row.failure);
        // The sink is told of the failure exactly once; a second report of the same entry would
        // make this list longer.
        EXPECT_EQ(stacks.sink->failures("big"), std::vector<TransferFailure>{row.failure});
        EXPECT_EQ(results.at("note").status(), TransferItemStatus::VERIFIED);
        EXPECT_EQ(stacks.sink->bytes("note"), note_);
        EXPECT_EQ(stacks.senderReport->items(), stacks.receiverReport->items());
        EXPECT_TRUE(stacks.senderProgress.monotonic());
        EXPECT_TRUE(stacks.receiverProgress.monotonic());
    }
}

// An entry after the first is opened and its first chunk hashed while the one before is judged:
// that early digest still decides whether a chunk the receiver holds is skipped or the content
// changed since.
TEST_F(TransferStreamingTest, AHeldChunkOfAnEntryOpenedAheadIsJudgedByItsEarlyDigest) {
    // Here note comes first, the reverse of streamingManifest(), which makes big the entry that is
    // opened ahead. With big in front the early digest would not be exercised.
    const TransferManifest manifest("aktarim-2", {"note", "big"},
                                    {TransferEntry("note", "not.txt", TransferContentKind::TEXT, 5'000, std::nullopt),
                                     TransferEntry("big", "büyük.bin", TransferContentKind::FILE, kBigSize,
                                                   std::nullopt)});
    const SelectedContent selection(manifest,
                                    {{"note", ContentReference("note")}, {"big", ContentReference("big", "v1")}});
    // held is what the receiver claims as chunk 0 of big. An empty failure means that the entry
    // must end without one.
    struct Row {
        const char* name;
        std::vector<std::uint8_t> held;
        std::optional<TransferFailure> failure;
    };
    const Row rows[] = {
        {"the held chunk matches", std::vector<std::uint8_t>(big_.begin(), big_.begin() + kChunkSize), std::nullopt},
        {"the content changed since", pattern(kChunkSize, 9), TransferFailure::SOURCE_CHANGED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TransferStacks stacks;
        stacks.content->put("note", note_);
        stacks.content->put("big", MemoryContent::Item{big_, "v1"});
        // The factory refers to the loop's row and not to a copy, which holds because the transfer
        // ends within the same iteration.
        stacks.makeSink = [&](const IncomingTransfer& incoming) {
            auto sink = std::make_shared<MemorySink>(incoming.manifest(), incoming.sender());
            sink->holdChunk("big", 0, row.held);
            return sink;
        };
        const auto sent = stacks.send(selection);
        ASSERT_FALSE(sent.failure) << sent.failureType();
        ASSERT_FALSE(stacks.received().failure) << stacks.received().failureType();
        const auto results = resultsById(stacks.receiverReport->items());
        // One comparison serves both rows: an empty optional matches an entry without failure, and
        // SOURCE_CHANGED matches the stale chunk.
        EXPECT_EQ(results.at("big").failure(), row.failure);
        if (!row.failure) {
            // Only chunk 1 travels, while the complete content is still there at the end, joined
            // from the held chunk and the new one.
            EXPECT_EQ(stacks.sink->written("big"), std::vector<std::int32_t>{1});
            EXPECT_EQ(stacks.sink->bytes("big"), big_);
        }
        EXPECT_EQ(stacks.sink->bytes("note"), note_);
    }
}

// Forgetting the peer in the middle of the data phase ends both the phase and the admission
// call with TrustRevoked, and frees the slot.
TEST_F(TransferStreamingTest, RevokingTrustDuringTheDataPhaseEndsItWithTrustRevoked) {
    std::atomic<bool> forgotten{false};
    stacks_.makeSink = [&](const IncomingTransfer& incoming) {
        return std::make_shared<MemorySink>(incoming.manifest(), incoming.sender());
    };
    // The identity is fetched before the hook is installed, so the hook itself only has to forget
    // the peer.
    const auto senderIdentity = stacks_.sender.deviceIdentity();
    auto& receiverStore = *stacks_.receiver->store;
    stacks_.content->onOpen = [&](const std::string& token) {
        // exchange returns the old value, so the peer is forgotten at the first opening of note
        // and further openings change nothing. The token is tested first, so opening big does not
        // use up the flag.
        if (token == "note" && !forgotten.exchange(true)) {
            receiverStore.forgetPeer(senderIdentity);
        }
    };
    const auto sent = stacks_.send(streamingSelection());
    // The sender's failure is not pinned to a type; it is the receiver, whose trust was withdrawn,
    // that must name TrustRevoked.
    EXPECT_TRUE(sent.failure);
    const auto received = stacks_.received();
    EXPECT_EQ(received.failureType(), "TrustRevoked");
    // One pause, against none in the completed transfer: the sink is stopped in a way that keeps
    // what it has, and the sender's job likewise ends as PAUSED.
    EXPECT_EQ(stacks_.sink->pauses, 1);
    EXPECT_FALSE(stacks_.receiverAdmission.busy());
    EXPECT_FALSE(stacks_.senderAdmission.busy());
    EXPECT_EQ(senderJobState(), "PAUSED");
}

// The run's failure record never overrides what the job's owner stored meanwhile: an end, or a
// pause by the user. Anything else becomes a pause for the network.
TEST_F(TransferStreamingTest, ARunsFailureRecordLeavesAnEndAndAUsersPauseAlone) {
    // meanwhile and reason are what the owner stores while the run is going, with an empty
    // meanwhile for no change. state and storedReason are what must be in the store once the run
    // has failed.
    struct Row {
        std::string name;
        std::optional<TransferJobState> meanwhile;
        std::optional<TransferPauseReason> reason;
        std::string state;
        std::optional<std::string> storedReason;
    };
    // Only the reason tells the two pauses apart. A USER pause survives the failure record,
    // whereas a BACKGROUND pause keeps its state but has its reason replaced, so PAUSED/BACKGROUND
    // becomes PAUSED/NETWORK.
    const std::vector<Row> rows{
        {"still transferring", std::nullopt, std::nullopt, "PAUSED", "NETWORK"},
        {"cancelled", TransferJobState::CANCELLED, std::nullopt, "CANCELLED", std::nullopt},
        {"paused by the user", TransferJobState::PAUSED, TransferPauseReason::USER, "PAUSED", "USER"},
        {"paused for the background", TransferJobState::PAUSED, TransferPauseReason::BACKGROUND, "PAUSED", "NETWORK"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TransferStacks stacks;
        stacks.content->put("big", MemoryContent::Item{big_, "v1", std::nullopt, 3'000'000});
        stacks.content->put("note", note_);
        stacks.content->put("empty", MemoryContent::Item({}, "v1"));
        const auto senderIdentity = stacks.sender.deviceIdentity();
        const auto receiverIdentity = stacks.receiver->deviceIdentity();
        auto& senderJobs = stacks.sender.store->transfers();
        std::atomic<bool> done{false};
        // Mid-phase the owner records its verdict, then the receiver forgets the sender.
        stacks.content->onOpen = [&](const std::string& token) {
            // Other tokens return before the flag is touched; the first opening of note sets it
            // and goes on, and later openings return.
            if (token != "note" || done.exchange(true)) {
                return;
            }
            // The verdict has to be stored before the peer is forgotten. Forgetting is what makes
            // the run fail, and the test is about a failure record that finds the verdict already
            // there.
            if (row.meanwhile) {
                const auto job = senderJobs.find(receiverIdentity, TransferDirection::SEND, "aktarim-1");
                senderJobs.state(job->id, *row.meanwhile, row.reason);
            }
            stacks.receiver->store->forgetPeer(senderIdentity);
        };
        EXPECT_TRUE(stacks.send(streamingSelection()).failure);
        // The job is looked up again because the copy read in the hook would not show what the
        // failing run stored afterwards.
        const auto job = senderJobs.find(receiverIdentity, TransferDirection::SEND, "aktarim-1");
        ASSERT_TRUE(job);
        EXPECT_EQ(job->state, row.state);
        EXPECT_EQ(job->pause_reason, row.storedReason);
    }
}

} // namespace
} // namespace tandrel::transfer::test
