// What a receive keeps across a pause, a lost connection or a restart, and what a cancel discards.
#include "core/session/SecuredLink.h"
#include "core/transfer/SinkFixture.h"
#include "FailingSync.h"

#include "runtime/Failure.h"
#include "session/SecureSession.h"
#include "session/TransportException.h"
#include "transfer/stream/ApprovedTransfer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace tandrel::transfer {
namespace {

using namespace test;

// One file of two and a half chunks and one small file.
TransferManifest resumedManifest() {
    return TransferManifest("t1", {"e1", "e2"}, {sized("e1", "big.bin", 2 * kChunk + 4096), sized("e2", "b.txt", 5)});
}

class IosTransferSinkResumeTest : public SinkTest {
protected:
    const std::string big_ = pattern(2 * kChunk + 4096);

    void writeChunk(IosTransferSink& sink, std::int32_t index) {
        const auto piece = bytes(std::string_view(big_).substr(static_cast<std::size_t>(index) * kChunk, kChunk));
        sink.writeChunk("e1", index, piece, crypto::Blake2b::hash256(piece));
    }

    void completeAll(IosTransferSink& sink) {
        sink.prepare();
        writeAll(sink, "e1", big_);
        writeAll(sink, "e2", "hello");
        sink.complete("e1", static_cast<std::int64_t>(big_.size()), digestOf(big_));
        sink.complete("e2", 5, digestOf("hello"));
        sink.results();
    }

    std::vector<std::int32_t> plannedChunks(const wire::TransferEntryState& state) {
        std::vector<std::int32_t> indices;
        for (const auto& checkpoint : state.chunks()) {
            indices.push_back(checkpoint.index());
        }
        return indices;
    }

    fs::path folder(const TransferManifest& manifest) {
        return destination_ / IosTransferSink::directoryName(identity(1), manifest);
    }
};

TEST_F(IosTransferSinkResumeTest, ResumesFromTheChunksThatStillVerify) {
    const auto manifest = resumedManifest();
    auto first = sink(manifest);
    first->prepare();
    writeChunk(*first, 0);
    writeChunk(*first, 1);
    writeChunk(*first, 2);
    first->pause();
    EXPECT_EQ(job(manifest).state, "PAUSED");
    EXPECT_EQ(job(manifest).pause_reason, "NETWORK");

    auto second = sink(manifest);
    auto states = second->prepare();
    EXPECT_EQ(plannedChunks(states[0]), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(job(manifest).state, "TRANSFERRING");

    // A stop in the middle of writing chunk 1: its bytes are damaged, and chunk 2 is cut short.
    {
        const int fd = ::open(partialOf(manifest, "e1").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "X", 1, kChunk + 10), 1);
        ::close(fd);
    }
    fs::resize_file(partialOf(manifest, "e1"), 2 * kChunk + 100);
    states = sink(manifest)->prepare();
    EXPECT_EQ(plannedChunks(states[0]), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(fs::file_size(partialOf(manifest, "e1")), static_cast<std::uintmax_t>(kChunk));
    EXPECT_EQ(journal().chunks(job(manifest).id, "e1").size(), 1u);

    auto third = sink(manifest);
    third->prepare();
    writeChunk(*third, 2);
    writeChunk(*third, 1);
    EXPECT_EQ(third->complete("e1", static_cast<std::int64_t>(big_.size()), digestOf(big_)).status(),
              TransferItemStatus::VERIFIED);
    EXPECT_EQ(readFile(folder(manifest) / "big.bin"), big_);
}

// While the receiver was down, links took the names of the items not yet published: each item is
// published under the next free name, and neither a link nor what it points to is touched.
TEST_F(IosTransferSinkResumeTest, LinksAtTheNamesOfUnpublishedItemsLeaveThemTheNextFreeNames) {
    const auto manifest = resumedManifest();
    auto first = sink(manifest);
    first->prepare();
    writeChunk(*first, 0);
    first->pause();
    first.reset();

    const auto outside = scratch_ / "outside";
    fs::create_directory(outside);
    writeFile(outside / "theirs.bin", "theirs");
    fs::create_symlink(outside / "theirs.bin", folder(manifest) / "big.bin");
    fs::create_symlink(outside / "missing.txt", folder(manifest) / "b.txt");

    auto resumed = sink(manifest);
    const auto plan = resumed->prepare();
    EXPECT_EQ(plannedChunks(plan[0]), std::vector<std::int32_t>{0});
    writeChunk(*resumed, 1);
    writeChunk(*resumed, 2);
    writeAll(*resumed, "e2", "hello");
    const auto big = resumed->complete("e1", static_cast<std::int64_t>(big_.size()), digestOf(big_));
    const auto small = resumed->complete("e2", 5, digestOf("hello"));
    ASSERT_EQ(big.status(), TransferItemStatus::VERIFIED);
    ASSERT_EQ(small.status(), TransferItemStatus::VERIFIED);
    const auto base = folder(manifest).filename().string();
    EXPECT_EQ(big.savedPath(), base + "/big (1).bin");
    EXPECT_EQ(small.savedPath(), base + "/b (1).txt");
    EXPECT_EQ(readFile(folder(manifest) / "big (1).bin"), big_);
    EXPECT_EQ(readFile(folder(manifest) / "b (1).txt"), "hello");
    EXPECT_EQ(resumed->results().size(), 2u);

    EXPECT_EQ(fs::read_symlink(folder(manifest) / "big.bin"), outside / "theirs.bin");
    EXPECT_EQ(fs::read_symlink(folder(manifest) / "b.txt"), outside / "missing.txt");
    EXPECT_EQ(readFile(outside / "theirs.bin"), "theirs");
    EXPECT_FALSE(fs::exists(outside / "missing.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

TEST_F(IosTransferSinkResumeTest, ACheckpointOfTheWrongShareIsAskedForAgain) {
    const auto manifest = resumedManifest();
    auto receiver = sink(manifest);
    receiver->prepare();
    // Taken, since chunks may come in any size, but not the exact share of chunk 0.
    const auto shortChunk = bytes(std::string_view(big_).substr(0, 1000));
    receiver->writeChunk("e1", 0, shortChunk, crypto::Blake2b::hash256(shortChunk));
    writeChunk(*receiver, 2);
    receiver->pause();
    const auto states = sink(manifest)->prepare();
    EXPECT_EQ(plannedChunks(states[0]), (std::vector<std::int32_t>{2}));
}

TEST_F(IosTransferSinkResumeTest, PublishedFilesStandUnlessTheyChanged) {
    const auto manifest = resumedManifest();
    completeAll(*sink(manifest));
    EXPECT_EQ(job(manifest).state, "COMPLETED");

    auto states = sink(manifest)->prepare();
    EXPECT_EQ(states[0].result()->status(), TransferItemStatus::VERIFIED);
    EXPECT_EQ(states[1].result()->savedPath(), folder(manifest).filename().string() + "/b.txt");
    EXPECT_EQ(job(manifest).state, "COMPLETED");

    // The user deleted one received file and changed the other.
    fs::remove(folder(manifest) / "big.bin");
    writeFile(folder(manifest) / "b.txt", "HELLO");
    states = sink(manifest)->prepare();
    EXPECT_FALSE(states[0].result());
    EXPECT_TRUE(states[0].chunks().empty());
    EXPECT_FALSE(states[1].result());
    EXPECT_EQ(job(manifest).state, "TRANSFERRING");
    EXPECT_EQ(entryRow(manifest, "e1").state, "PENDING");
    // The changed file keeps its place; the new copy goes beside it.
    auto receiver = sink(manifest);
    receiver->prepare();
    writeAll(*receiver, "e2", "hello");
    EXPECT_EQ(receiver->complete("e2", 5, digestOf("hello")).savedPath(),
              folder(manifest).filename().string() + "/b (1).txt");
    EXPECT_EQ(readFile(folder(manifest) / "b.txt"), "HELLO");
}

TEST_F(IosTransferSinkResumeTest, APublicationWhoseResultWasLostIsFoundAgain) {
    const auto manifest = resumedManifest();
    auto receiver = sink(manifest);
    receiver->prepare();
    writeAll(*receiver, "e2", "hello");
    // As a stop right after the rename would leave it: digest staged, file in place, no result.
    const auto id = job(manifest).id;
    journal().stageDigest(id, "e2", 5, digestOf("hello"));
    fs::rename(partialOf(manifest, "e2"), destination_ / *entryRow(manifest, "e2").saved_path);

    const auto states = sink(manifest)->prepare();
    EXPECT_EQ(states[1].result(), TransferItemResult("e2", TransferItemStatus::VERIFIED, 5,
                                                     folder(manifest).filename().string() + "/b.txt"));
    EXPECT_EQ(entryRow(manifest, "e2").state, "VERIFIED");
    EXPECT_TRUE(journal().chunks(id, "e2").empty());
}

// A small file's checkpoint and its result wait for the sink's next commit. Lost with the process
// that held them, they are found again: the chunk is asked for anew, and the published file by the
// digest that was synced before it took its name, never received a second time beside itself.
TEST_F(IosTransferSinkResumeTest, WritesHeldForTheNextCommitAreFoundAgainAfterALostProcess) {
    struct Case {
        const char* name;
        bool completed;
    };
    for (const Case& lost : {Case{"after its only chunk", false}, Case{"after its publication", true}}) {
        SCOPED_TRACE(lost.name);
        const TransferManifest manifest(lost.name, {"e2"}, {sized("e2", "b.txt", 5)});
        {
            // A handle of its own, closed under the sink as a lost process leaves it.
            std::shared_ptr<store::Store> gone =
                store::openStore(scratch_ / "state", [] { return std::int64_t{1'000}; });
            IosTransferSink receiver(destination_.string(), manifest, identity(1), gone,
                                     [this](int) { return free_.load(); });
            receiver.prepare();
            writeAll(receiver, "e2", "hello");
            if (lost.completed) {
                receiver.complete("e2", 5, digestOf("hello"));
            }
            gone->close();
        }
        const auto path = folder(manifest).filename().string() + "/b.txt";
        auto resumed = sink(manifest);
        const auto states = resumed->prepare();
        if (lost.completed) {
            EXPECT_EQ(states[0].result(), TransferItemResult("e2", TransferItemStatus::VERIFIED, 5, path));
        } else {
            EXPECT_FALSE(states[0].result());
            EXPECT_TRUE(states[0].chunks().empty());
            writeAll(*resumed, "e2", "hello");
            EXPECT_EQ(resumed->complete("e2", 5, digestOf("hello")).savedPath(), path);
        }
        EXPECT_EQ(resumed->results().size(), 1u);
        EXPECT_EQ(readFile(destination_ / path), "hello");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder(manifest)), fs::directory_iterator()), 1);
    }
}

// A sink prepared again plans from what it holds for its next commit too: a short chunk's
// checkpoint is not asked for again, nor left to land after the plan that ignored it.
TEST_F(IosTransferSinkResumeTest, APreparationAgainPlansFromTheWritesTheSinkHeld) {
    const TransferManifest manifest("held", {"e2"}, {sized("e2", "b.txt", 5)});
    auto receiver = sink(manifest);
    receiver->prepare();
    writeAll(*receiver, "e2", "hello");
    const auto states = receiver->prepare();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_FALSE(states[0].result());
    EXPECT_EQ(plannedChunks(states[0]), std::vector<std::int32_t>{0});
    EXPECT_EQ(receiver->complete("e2", 5, digestOf("hello")).status(), TransferItemStatus::VERIFIED);
}

// A short last chunk is synced beside its entry's completion; until then every other step that
// commits syncs it first, and one whose partial file was discarded is no longer waited for.
TEST_F(IosTransferSinkResumeTest, AShortChunkAwaitingItsSyncHoldsUpNoLaterStep) {
    struct Case {
        const char* name;
        std::function<void(std::unique_ptr<IosTransferSink>&, const TransferManifest&)> then;
    };
    const Case cases[] = {
        {"discarded, then a full chunk of another entry",
         [this](auto& receiver, const TransferManifest& manifest) {
             EXPECT_EQ(receiver->fail("e2", TransferFailure::CORRUPT).status(), TransferItemStatus::FAILED);
             writeChunk(*receiver, 0);
             EXPECT_EQ(journal().chunks(job(manifest).id, "e1").size(), 1u);
         }},
        {"paused, then resumed by another sink",
         [this](auto& receiver, const TransferManifest& manifest) {
             receiver->pause();
             receiver = sink(manifest);
             const auto states = receiver->prepare();
             ASSERT_EQ(states.size(), 2u);
             EXPECT_EQ(plannedChunks(states[1]), std::vector<std::int32_t>{0});
             EXPECT_EQ(receiver->complete("e2", 5, digestOf("hello")).status(), TransferItemStatus::VERIFIED);
             EXPECT_EQ(readFile(folder(manifest) / "b.txt"), "hello");
         }},
    };
    for (const auto& step : cases) {
        SCOPED_TRACE(step.name);
        const TransferManifest manifest(step.name, {"e1", "e2"},
                                        {sized("e1", "big.bin", 2 * kChunk + 4096), sized("e2", "b.txt", 5)});
        auto receiver = sink(manifest);
        receiver->prepare();
        writeAll(*receiver, "e2", "hello");
        step.then(receiver, manifest);
    }
}

// A short last chunk whose sync failed leaves no checkpoint behind, not even through a later sync
// that succeeds: the kernel reports a lost write once, and the page cache still reads the bytes
// back, so a resume would trust them and the file would be published without them on the disk.
TEST_F(IosTransferSinkResumeTest, AShortChunkWhoseSyncFailedIsAskedForAgain) {
    const auto manifest = resumedManifest();
    auto receiver = sink(manifest);
    receiver->prepare();
    writeAll(*receiver, "e2", "hello");
    {
        const FailingSync failing(partialOf(manifest, "e2"));
        EXPECT_THROW(receiver->pause(), TransferStorageException);
        EXPECT_TRUE(failing.failed());
    }
    receiver.reset();
    EXPECT_TRUE(journal().chunks(job(manifest).id, "e2").empty());
    const auto states = sink(manifest)->prepare();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_TRUE(plannedChunks(states[1]).empty());
}

TEST_F(IosTransferSinkResumeTest, ACorruptEntryIsRetriedOnlyWhileTheJobIsUnfinished) {
    const auto manifest = resumedManifest();
    auto receiver = sink(manifest);
    receiver->prepare();
    writeAll(*receiver, "e2", "hellO");
    receiver->complete("e2", 5, digestOf("hello"));
    auto states = sink(manifest)->prepare();
    EXPECT_FALSE(states[1].result());
    EXPECT_EQ(entryRow(manifest, "e2").state, "PENDING");

    receiver = sink(manifest);
    receiver->prepare();
    writeAll(*receiver, "e1", big_);
    receiver->complete("e1", static_cast<std::int64_t>(big_.size()), digestOf(big_));
    writeAll(*receiver, "e2", "hellO");
    receiver->complete("e2", 5, digestOf("hello"));
    receiver->results();
    states = sink(manifest)->prepare();
    EXPECT_EQ(states[1].result()->failure(), TransferFailure::CORRUPT);
    EXPECT_EQ(job(manifest).state, "COMPLETED");

    // Another failure stands in an unfinished job too.
    const TransferManifest other("t2", {"e1"}, {sized("e1", "x", 1)});
    receiver = sink(other);
    receiver->prepare();
    receiver->fail("e1", TransferFailure::SOURCE_CHANGED);
    EXPECT_EQ(sink(other)->prepare()[0].result()->failure(), TransferFailure::SOURCE_CHANGED);
}

TEST_F(IosTransferSinkResumeTest, PauseKeepsAPauseByTheUserAndAFinishedJob) {
    const auto manifest = resumedManifest();
    auto receiver = sink(manifest);
    receiver->prepare();
    const auto id = job(manifest).id;
    struct Row {
        const char* name;
        TransferJobState state;
        std::optional<TransferPauseReason> reason;
        const char* after;
        std::optional<std::string> afterReason;
    };
    const Row rows[] = {
        {"transferring", TransferJobState::TRANSFERRING, std::nullopt, "PAUSED", "NETWORK"},
        {"paused by the user", TransferJobState::PAUSED, TransferPauseReason::USER, "PAUSED", "USER"},
        {"paused for the background", TransferJobState::PAUSED, TransferPauseReason::BACKGROUND, "PAUSED", "NETWORK"},
        {"completed", TransferJobState::COMPLETED, std::nullopt, "COMPLETED", std::nullopt},
        {"cancelled meanwhile", TransferJobState::CANCELLED, std::nullopt, "CANCELLED", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        journal().state(id, row.state, row.reason);
        receiver->pause();
        EXPECT_EQ(job(manifest).state, row.after);
        EXPECT_EQ(job(manifest).pause_reason, row.afterReason);
    }
}

TEST_F(IosTransferSinkResumeTest, CancelDiscardsOnlyWhatIsUnfinished) {
    const auto manifest = resumedManifest();
    auto receiver = sink(manifest);
    receiver->prepare();
    writeChunk(*receiver, 0);
    writeAll(*receiver, "e2", "hello");
    receiver->complete("e2", 5, digestOf("hello"));
    const auto part = partialOf(manifest, "e1");
    ASSERT_TRUE(fs::exists(part));

    // Through a fresh sink, as the coordinator cancels.
    sink(manifest)->cancel();
    EXPECT_EQ(job(manifest).state, "CANCELLED");
    EXPECT_FALSE(fs::exists(part));
    EXPECT_TRUE(journal().chunks(job(manifest).id, "e1").empty());
    EXPECT_EQ(readFile(folder(manifest) / "b.txt"), "hello");
    EXPECT_TRUE(fs::is_directory(part.parent_path()));
    // The transfer id is spent.
    expectStorageFailure([&] { sink(manifest)->prepare(); }, TransferFailure::IO_ERROR,
                         "terminal transfer requires a new id");
}

TEST_F(IosTransferSinkResumeTest, CancelAfterTheDestinationWentOnlyMarksTheJob) {
    const auto manifest = resumedManifest();
    sink(manifest)->prepare();
    fs::remove_all(destination_);
    sink(manifest)->cancel();
    EXPECT_EQ(job(manifest).state, "CANCELLED");
    EXPECT_FALSE(fs::exists(destination_));

    // A stored job for another destination is not this sink's to cancel.
    const TransferManifest other("t2", {"e1"}, {sized("e1", "x", 1)});
    sink(other)->prepare();
    IosTransferSink elsewhere((scratch_ / "elsewhere").string(), other, identity(1), store_);
    expectStorageFailure([&] { elsewhere.cancel(); }, TransferFailure::IO_ERROR,
                         "cancel destination or manifest changed");
    EXPECT_EQ(job(other).state, "TRANSFERRING");
}

class IosTransferSinkGrantTest : public IosTransferSinkResumeTest {
protected:
    IosTransferSinkGrantTest() { renewGrant(); }

    // A new connection from the sender, trusted again where the user had forgotten it.
    void renewGrant() {
        live_ = true;
        store_->upsertPeer(identity(1).staticPublic(), "Salon");
        sessions_ = session::testing::sessionPair();
        session_ = std::move(sessions_.responder);
        const auto peer = *store_->peerByKey(identity(1).staticPublic());
        session_->bindTrust([this, peer](std::function<void()> onRevoked) {
            return std::static_pointer_cast<session::TrustBinding>(store_->authorize(peer, std::move(onRevoked)));
        });
    }

    ApprovedTransfer grant(TransferDirection direction, std::optional<std::string> destination,
                           const TransferManifest& manifest = resumedManifest()) {
        return ApprovedTransfer(identity(1), direction, manifest, std::move(destination), session_,
                                [this] { return live_.load(); });
    }
    // The sender's approval to receive `manifest` into the destination.
    ApprovedTransfer grant(const TransferManifest& manifest) {
        return grant(TransferDirection::RECEIVE, destination_.string(), manifest);
    }

    session::testing::SessionPair sessions_;
    std::shared_ptr<session::SecureSession> session_;
    std::atomic<bool> live_{true};
};

TEST_F(IosTransferSinkGrantTest, WritesOnlyUnderALiveGrantForItsDestination) {
    const auto manifest = resumedManifest();
    auto receiver = sink(manifest);
    expectFailure<runtime::ArgumentError>([&] { receiver->authorize(grant(TransferDirection::SEND, std::nullopt)); },
                                          "receive permission required");
    expectFailure<runtime::ArgumentError>(
        [&] { receiver->authorize(grant(TransferDirection::RECEIVE, (scratch_ / "other").string())); },
        "receive destination differs from approval");

    // The approval names the destination by another spelling of the same place.
    receiver->authorize(grant(TransferDirection::RECEIVE, (scratch_ / "." / "Alınanlar/").string()));
    receiver->prepare();
    EXPECT_EQ(job(manifest).approval_epoch, 1);
    writeChunk(*receiver, 0);

    live_ = false;
    try {
        writeChunk(*receiver, 1);
        ADD_FAILURE() << "a chunk was taken under a dead grant";
    } catch (const TransferStorageException&) {
        ADD_FAILURE() << "a dead grant was reported as a storage failure";
    } catch (const session::TransportException& failure) {
        EXPECT_STREQ(failure.what(), "transfer permission is no longer valid");
    }
    EXPECT_EQ(journal().chunks(job(manifest).id, "e1").size(), 1u);
}

// A grant that dies inside an operation is a lost connection: it leaves the sink as the
// connection failure it is, so the job pauses, and nothing stored is failed or discarded.
TEST_F(IosTransferSinkGrantTest, AGrantThatDiesInsideAnOperationLeavesAsALostConnection) {
    const auto manifest = resumedManifest();
    struct Ending {
        std::string name;
        std::function<void()> end;
        std::string_view failureType;
    };
    const std::vector<Ending> endings{
        {"no longer live", [this] { live_ = false; }, "TransportException"},
        {"session ended", [this] { session_->close(); }, "TransportException"},
        {"sender forgotten", [this] { store_->forgetPeer(identity(1)); }, "TrustRevoked"},
    };
    struct Step {
        std::string name;
        // Brings a freshly authorized sink to the operation, ends the grant, then runs it.
        std::function<void(IosTransferSink& sink, const std::function<void()>& end)> run;
    };
    const std::vector<Step> steps{
        {"prepare",
         [](IosTransferSink& sink, const auto& end) {
             end();
             sink.prepare();
         }},
        {"writeChunk",
         [this](IosTransferSink& sink, const auto& end) {
             sink.prepare();
             writeChunk(sink, 0);
             end();
             writeChunk(sink, 1);
         }},
        {"complete",
         [](IosTransferSink& sink, const auto& end) {
             sink.prepare();
             writeAll(sink, "e2", "hello");
             end();
             sink.complete("e2", 5, digestOf("hello"));
         }},
    };
    sink(manifest)->prepare(); // accepted before: this is a resumed receive
    for (const auto& ending : endings) {
        for (const auto& step : steps) {
            SCOPED_TRACE(ending.name + " in " + step.name);
            renewGrant();
            auto receiver = sink(manifest);
            receiver->authorize(grant(TransferDirection::RECEIVE, destination_.string()));
            // A chunk that arrived before its connection ended is still stored, as the receive
            // stores the chunks it took in before it saw the end.
            const bool arrived = ending.name == "session ended" && step.name == "writeChunk";
            try {
                step.run(*receiver, ending.end);
                EXPECT_TRUE(arrived) << "nothing thrown";
                if (arrived) {
                    EXPECT_EQ(journal().chunks(job(manifest).id, "e1").size(), 2u);
                }
            } catch (const TransferStorageException&) {
                ADD_FAILURE() << "reported as a storage failure";
            } catch (const session::TransportException& failure) {
                EXPECT_FALSE(arrived) << failure.what();
                EXPECT_EQ(failure.typeName(), ending.failureType);
            }
            receiver->pause();
            EXPECT_NE(job(manifest).state, "FAILED");
            for (const auto& entry : journal().entries(job(manifest).id)) {
                EXPECT_NE(entry.state, "FAILED") << entry.entry_id;
            }
        }
    }
    // Every chunk and the whole small file are still there for the resume.
    renewGrant();
    const auto states = sink(manifest)->prepare();
    EXPECT_EQ(plannedChunks(states[0]), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(plannedChunks(states[1]), (std::vector<std::int32_t>{0}));
    auto resumed = sink(manifest);
    resumed->prepare();
    EXPECT_EQ(resumed->complete("e2", 5, digestOf("hello")).status(), TransferItemStatus::VERIFIED);
}

// A sender that leaves while its request is prepared takes the preparation with it: the entries
// after the one in hand get no place, and the sink leaves with the connection's failure.
TEST_F(IosTransferSinkGrantTest, APreparationStopsWhenTheSessionEnds) {
    std::vector<TransferEntry> entries;
    std::vector<std::string> roots;
    for (int i = 0; i < 10; ++i) {
        entries.push_back(sized("e" + std::to_string(i), std::to_string(i) + ".bin", 10));
        roots.push_back("e" + std::to_string(i));
    }
    const TransferManifest manifest("5e6f708192a3b4c5d6e7f8091a2b3c4d", roots, entries);
    int planned = 0;
    // The free-space query is part of each file entry's plan; the sender leaves during the third.
    IosTransferSink receiver(destination_.string(), manifest, identity(1), store_, [&](int) {
        if (++planned == 3) {
            session_->close();
        }
        return free_.load();
    });
    receiver.authorize(grant(manifest));
    EXPECT_THROW(receiver.prepare(), session::TransportException);
    EXPECT_EQ(planned, 3);
    EXPECT_FALSE(entryRow(manifest, "e3").saved_path);
    EXPECT_FALSE(entryRow(manifest, "e9").saved_path);
}

// A preparation stopped in the middle of a group of places, by its session's end or by a cancel,
// still stores the places of the folders it made: the next preparation finds "Album" its own
// rather than making "Album (1)" beside a folder the store knew nothing of.
TEST_F(IosTransferSinkGrantTest, APreparationStoppedMidGroupKeepsThePlacesOfTheFoldersItMade) {
    struct Row {
        std::string name;
        std::string transferId;
        bool sessionEnds;
    };
    const std::vector<Row> rows{
        {"its session ended", "6f708192a3b4c5d6e7f8091a2b3c4d5e", true},
        {"it was cancelled", "708192a3b4c5d6e7f8091a2b3c4d5e6f", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        renewGrant();
        std::vector<TransferEntry> entries{sized("album", "Album", 0, TransferContentKind::FOLDER)};
        for (int i = 0; i < 5; ++i) {
            entries.push_back(sized("e" + std::to_string(i), "Album/" + std::to_string(i) + ".bin", 10));
        }
        const TransferManifest manifest(row.transferId, {"album"}, entries);
        std::stop_source stopping;
        int planned = 0;
        // The free-space query is part of each file entry's plan: the stop comes during the third.
        IosTransferSink first(destination_.string(), manifest, identity(1), store_, [&](int) {
            if (++planned == 3) {
                if (row.sessionEnds) {
                    session_->close();
                } else {
                    stopping.request_stop();
                }
            }
            return free_.load();
        });
        first.authorize(grant(manifest));
        EXPECT_ANY_THROW(first.prepare(stopping.get_token()));
        const auto directory = *job(manifest).directory;
        EXPECT_EQ(entryRow(manifest, "album").saved_path, directory + "/Album");
        EXPECT_EQ(entryRow(manifest, "album").state, "VERIFIED");
        EXPECT_FALSE(entryRow(manifest, "e4").saved_path);

        renewGrant();
        auto again = sink(manifest);
        again->authorize(grant(manifest));
        const auto states = again->prepare();
        ASSERT_TRUE(states[0].result());
        EXPECT_EQ(states[0].result()->savedPath(), directory + "/Album");
        EXPECT_EQ(entryRow(manifest, "e4").saved_path, directory + "/Album/4.bin");
        EXPECT_FALSE(fs::exists(destination_ / directory / "Album (1)"));
    }
}

} // namespace
} // namespace tandrel::transfer
