// Two stacks whose receive is interrupted exactly as one of the sink's operations begins: a lost
// connection only pauses, and the resume goes on from what the receiver verified.
#include "CoordinatorStacks.h"

#include "session/TransportException.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

namespace tandrel::transfer::test {
namespace {

using State = TransferJobState;
using Step = SinkScript::Step;
namespace fs = std::filesystem;

constexpr std::int64_t kChunk = IosTransferSink::kChunkSize;

std::vector<std::uint8_t> fileBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A sender and a receiver that trust and see each other, each running its coordinator; the
// receiver's sink operations follow `script`.
class LinkedStacks {
public:
    LinkedStacks() {
        sender.trusts(receiver);
        sender.sees(receiver);
        receiver.sees(sender);
        sender.start();
        receiver.start();
    }

    // Queues one file of `size` bytes to the receiver.
    SelectedContent send(std::size_t size) {
        auto selected = selection(*sender.content, {size});
        sender.coordinator().enqueue(selected, receiver.advertised(receiver.listening.endpoint()));
        return selected;
    }

    std::string receiveId(const SelectedContent& selected) {
        return TransferJob::incoming(selected.manifest(), sender.identity()).id();
    }
    std::optional<TransferJob> sent(const SelectedContent& selected, std::function<bool(const TransferJob&)> when) {
        return awaitJob(sender.coordinator(), selected.manifest().transferId(), std::move(when));
    }
    std::optional<TransferJob> received(const SelectedContent& selected, std::function<bool(const TransferJob&)> when) {
        return awaitJob(receiver.coordinator(), receiveId(selected), std::move(when));
    }

    // The receiver's user accepts the request once it shows; `step` is then held as it begins.
    void acceptUntil(const SelectedContent& selected, Step step, int call = 1) {
        script.hold(step, call);
        ASSERT_TRUE(receiver.coordinator().incoming().waitFor([](const auto& incoming) { return incoming != nullptr; },
                                                              {}, runtime::Deadline::after(realTime_, 10'000)));
        receiver.coordinator().accept(receiveId(selected));
        ASSERT_TRUE(eventually([&] { return script.holding(); }));
    }

    // The sender's automatic retry comes due; `step` of the resumed receive is held as it begins.
    void retryUntil(std::int64_t delayMs, std::optional<Step> step = std::nullopt) {
        if (step) {
            script.hold(*step);
        }
        ASSERT_TRUE(sender.clock->awaitWaiters(1));
        sender.clock->advance(delayMs);
        if (step) {
            ASSERT_TRUE(eventually([&] { return script.holding(); }));
        }
    }

    // The link is cut while the held operation begins; then it runs.
    void cutAndGoOn() {
        script.endConnection();
        script.release();
    }

    // The receive's connection has ended, as the receiver's side sees it.
    bool connectionEnded(const SelectedContent& selected) {
        try {
            script.grant()->validate(sender.identity(), selected.manifest());
            return false;
        } catch (const session::TransportException&) {
            return true;
        }
    }

    void expectBothPausedForTheNetwork(const SelectedContent& selected) {
        ASSERT_TRUE(sent(selected, pausedFor(TransferPauseReason::NETWORK)));
        ASSERT_TRUE(received(selected, pausedFor(TransferPauseReason::NETWORK)));
        const auto row = receiver.listening.store->transfers().find(sender.identity(), TransferDirection::RECEIVE,
                                                                    selected.manifest().transferId());
        EXPECT_EQ(row->state, "PAUSED");
        EXPECT_EQ(row->pause_reason, "NETWORK");
    }

    // Both jobs completed and the file was published byte for byte.
    void expectDelivered(const SelectedContent& selected) {
        ASSERT_TRUE(sent(selected, inState(State::COMPLETED)));
        const auto done = received(selected, inState(State::COMPLETED));
        ASSERT_TRUE(done);
        ASSERT_EQ(done->results().size(), 1u);
        const auto& result = done->results()[0];
        ASSERT_EQ(result.status(), TransferItemStatus::VERIFIED);
        EXPECT_EQ(fileBytes(receiver.inbox.path() / *result.savedPath()),
                  pattern(static_cast<std::size_t>(*selected.manifest().entries()[0].size()), 0));
    }

    int chunksStored() { return script.calls(Step::WRITE_CHUNK); }

    // The chunks of the file the receiver holds checkpoints for.
    int checkpoints(const SelectedContent& selected) {
        const auto& transfers = receiver.listening.store->transfers();
        const auto row =
            transfers.find(sender.identity(), TransferDirection::RECEIVE, selected.manifest().transferId());
        return row ? static_cast<int>(transfers.chunks(row->id, selected.manifest().entries()[0].id()).size()) : 0;
    }

    runtime::SystemClock realTime_;
    StackDevice sender{"Gönderen"};
    StackDevice receiver{"Alıcı"};
    SinkScript& script = *receiver.sinkScript;
};

TEST(InterruptedReceiveTest, ALinkCutWhileTheResumedReceiverPreparesOnlyPausesAndTheRetrySendsTheRest) {
    LinkedStacks stacks;
    const auto selected = stacks.send(2 * kChunk + 1'000);
    // The first attempt stores two chunks; the link goes as the third, which arrived whole, is
    // being stored: it is kept all the same.
    ASSERT_NO_FATAL_FAILURE(stacks.acceptUntil(selected, Step::WRITE_CHUNK, 3));
    stacks.cutAndGoOn();
    ASSERT_NO_FATAL_FAILURE(stacks.expectBothPausedForTheNetwork(selected));
    EXPECT_EQ(stacks.checkpoints(selected), 3);

    // The automatic retry: the link goes again while the receiver checks what it stored.
    ASSERT_NO_FATAL_FAILURE(stacks.retryUntil(750, Step::PREPARE));
    stacks.cutAndGoOn();
    ASSERT_NO_FATAL_FAILURE(stacks.expectBothPausedForTheNetwork(selected));

    // The second retry sends no chunk again: only the entry's end.
    const int before = stacks.chunksStored();
    ASSERT_NO_FATAL_FAILURE(stacks.retryUntil(1'500));
    stacks.expectDelivered(selected);
    EXPECT_EQ(stacks.chunksStored() - before, 0);
}

TEST(InterruptedReceiveTest, ALinkCutWhileTheReceiverChecksTheWholeFileKeepsItForTheResume) {
    LinkedStacks stacks;
    const auto selected = stacks.send(kChunk + 1'000);
    ASSERT_NO_FATAL_FAILURE(stacks.acceptUntil(selected, Step::COMPLETE));
    stacks.cutAndGoOn();
    ASSERT_NO_FATAL_FAILURE(stacks.expectBothPausedForTheNetwork(selected));

    // Every chunk verified again, the resume sends none and publishes the file.
    const int before = stacks.chunksStored();
    ASSERT_EQ(before, 2);
    ASSERT_NO_FATAL_FAILURE(stacks.retryUntil(750));
    stacks.expectDelivered(selected);
    EXPECT_EQ(stacks.chunksStored(), before);
}

TEST(InterruptedReceiveTest, ASenderThatRestartsWhileTheReceiverStillPreparesResumesAfterIt) {
    LinkedStacks stacks;
    const auto selected = stacks.send(2 * kChunk + 1'000);
    const auto id = selected.manifest().transferId();
    ASSERT_NO_FATAL_FAILURE(stacks.acceptUntil(selected, Step::WRITE_CHUNK, 2));
    stacks.cutAndGoOn();
    ASSERT_NO_FATAL_FAILURE(stacks.expectBothPausedForTheNetwork(selected));
    ASSERT_NO_FATAL_FAILURE(stacks.retryUntil(750, Step::PREPARE));

    // The sender's process ends while the receiver prepares, and its connection with it.
    stacks.sender.coordinator().close();
    ASSERT_TRUE(eventually([&] { return stacks.connectionEnded(selected); }));
    // Started again, its user resumes: the receiver, still busy with the old attempt, says so.
    auto& restarted = stacks.sender.start();
    restarted.resume(id);
    ASSERT_TRUE(stacks.sent(selected, pausedFor(TransferPauseReason::NETWORK)));

    // The old attempt ends paused, and the sender's retry goes on from the stored chunks: the
    // second chunk, held as the link went, was kept, and the last one too if it had arrived.
    stacks.script.release();
    ASSERT_TRUE(stacks.received(selected, pausedFor(TransferPauseReason::NETWORK)));
    const int kept = stacks.checkpoints(selected);
    EXPECT_GE(kept, 2);
    const int before = stacks.chunksStored();
    ASSERT_NO_FATAL_FAILURE(stacks.retryUntil(750));
    stacks.expectDelivered(selected);
    EXPECT_EQ(stacks.chunksStored() - before, 3 - kept);
}

// Holds the first thread that tells a subscriber of the receiver's job list that `id` is paused,
// until released: a run that records its pause is kept from leaving.
class PauseHold {
public:
    PauseHold(DefaultTransferCoordinator& coordinator, std::string id) : id_(std::move(id)) {
        watch_ = coordinator.jobs().subscribe([this](const TransferJobList& jobs) {
            const auto* job = jobs.find(id_);
            std::unique_lock lock(mutex_);
            if (job == nullptr || job->state() != State::PAUSED || reached_) {
                return;
            }
            reached_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
        });
    }
    ~PauseHold() {
        release();
        watch_.reset();
    }

    bool reached() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return reached_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    const std::string id_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
    runtime::Subscription watch_;
};

// A cut receive has recorded its pause but its run has not left yet when the sender's retry comes:
// the retry takes the job and completes it, where the receiver used to refuse it as a second
// active run.
TEST(InterruptedReceiveTest, ASenderRetryAsTheCutReceiveLeavesTakesTheJob) {
    LinkedStacks stacks;
    const auto selected = stacks.send(2 * kChunk + 1'000);
    PauseHold leaving(stacks.receiver.coordinator(), stacks.receiveId(selected));
    ASSERT_NO_FATAL_FAILURE(stacks.acceptUntil(selected, Step::WRITE_CHUNK, 2));
    stacks.cutAndGoOn();
    ASSERT_TRUE(leaving.reached());
    ASSERT_TRUE(stacks.sent(selected, pausedFor(TransferPauseReason::NETWORK)));

    ASSERT_NO_FATAL_FAILURE(stacks.retryUntil(750));
    stacks.expectDelivered(selected);
    leaving.release();
}

// The approval is recorded as the receiver accepts, before anything is prepared: a receive cut off
// in the middle of its preparation is known as approved at the next start, so it keeps its entries
// and the folder it made for the resume instead of ending as an unanswered request.
TEST(InterruptedReceiveTest, AReceiveCutOffWhileItPreparesIsStillApprovedAfterARestart) {
    LinkedStacks stacks;
    const auto selected = stacks.send(1'000);
    ASSERT_NO_FATAL_FAILURE(stacks.acceptUntil(selected, Step::FREE_SPACE));
    auto& transfers = stacks.receiver.listening.store->transfers();
    const auto row =
        transfers.find(stacks.sender.identity(), TransferDirection::RECEIVE, selected.manifest().transferId());
    ASSERT_TRUE(row);
    EXPECT_TRUE(transfers.get(row->id).approval_epoch);
    stacks.cutAndGoOn();
    ASSERT_NO_FATAL_FAILURE(stacks.expectBothPausedForTheNetwork(selected));
    const auto directory = transfers.get(row->id).directory;
    ASSERT_TRUE(directory);
    EXPECT_TRUE(fs::is_directory(stacks.receiver.inbox.path() / *directory));

    stacks.receiver.coordinator().close();
    auto& restarted = stacks.receiver.start();
    const auto job = jobOf(restarted, stacks.receiveId(selected));
    EXPECT_EQ(job.state(), State::PAUSED);
    EXPECT_EQ(job.pauseReason(), TransferPauseReason::PROCESS_RESTART);
    EXPECT_EQ(job.manifest().entries(), selected.manifest().entries());
    EXPECT_EQ(transfers.entries(row->id).size(), 1u);
    EXPECT_EQ(transfers.get(row->id).directory, directory);
}

// What each failure inside each sink operation makes of the receiving job.
TEST(InterruptedReceiveTest, EachFailureInsideASinkOperationEndsTheReceiveByItsKind) {
    struct Outcome {
        State state;
        std::optional<TransferPauseReason> pauseReason;
        std::optional<TransferFailure> failure;
        // The file's own failure, when the transfer itself completed.
        std::optional<TransferFailure> itemFailure;
    };
    using Action = std::function<void(LinkedStacks&, const SelectedContent&)>;
    const Action cut = [](LinkedStacks& stacks, const SelectedContent&) { stacks.script.endConnection(); };
    const Action forget = [](LinkedStacks& stacks, const SelectedContent&) {
        stacks.receiver.listening.store->forgetPeer(stacks.sender.identity());
    };
    const Action fullDisk = [](LinkedStacks& stacks, const SelectedContent&) { stacks.script.setFreeSpace(0); };
    const Action unreadableDisk = [](LinkedStacks& stacks, const SelectedContent&) { stacks.script.failFreeSpace(); };
    const Action folderReplaced = [](LinkedStacks& stacks, const SelectedContent& selected) {
        const auto folder = stacks.receiver.inbox.path() /
                            IosTransferSink::directoryName(stacks.sender.identity(), selected.manifest());
        fs::rename(folder, fs::path(folder) += ".moved");
        std::ofstream(folder) << "not a folder";
    };
    const Action cancel = [](LinkedStacks& stacks, const SelectedContent& selected) {
        stacks.receiver.coordinator().cancel(stacks.receiveId(selected));
    };
    const Outcome paused{State::PAUSED, TransferPauseReason::NETWORK, {}, {}};
    const Outcome untrusted{State::FAILED, {}, TransferFailure::IDENTITY_MISMATCH, {}};
    const Outcome noSpace{State::COMPLETED, {}, {}, TransferFailure::NO_SPACE};
    const Outcome ioError{State::COMPLETED, {}, {}, TransferFailure::IO_ERROR};
    const Outcome cancelled{State::CANCELLED, {}, {}, {}};
    struct Row {
        std::string name;
        Step step;
        Action action;
        Outcome expected;
    };
    // Completing and collecting the results ask nothing of the free space.
    const std::vector<Row> rows{
        {"prepare, connection ended", Step::PREPARE, cut, paused},
        {"prepare, sender forgotten", Step::PREPARE, forget, untrusted},
        {"prepare, disk full", Step::PREPARE, fullDisk, noSpace},
        {"prepare, free space unreadable", Step::PREPARE, unreadableDisk, ioError},
        {"prepare, cancelled", Step::PREPARE, cancel, cancelled},
        {"writeChunk, connection ended", Step::WRITE_CHUNK, cut, paused},
        {"writeChunk, sender forgotten", Step::WRITE_CHUNK, forget, untrusted},
        {"writeChunk, disk full", Step::WRITE_CHUNK, fullDisk, noSpace},
        {"writeChunk, free space unreadable", Step::WRITE_CHUNK, unreadableDisk, ioError},
        {"writeChunk, cancelled", Step::WRITE_CHUNK, cancel, cancelled},
        {"complete, connection ended", Step::COMPLETE, cut, paused},
        {"complete, sender forgotten", Step::COMPLETE, forget, untrusted},
        {"complete, transfer folder replaced by a file", Step::COMPLETE, folderReplaced, ioError},
        {"complete, cancelled", Step::COMPLETE, cancel, cancelled},
        {"results, connection ended", Step::RESULTS, cut, paused},
        {"results, sender forgotten", Step::RESULTS, forget, untrusted},
        {"results, cancelled", Step::RESULTS, cancel, cancelled},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LinkedStacks stacks;
        const auto selected = stacks.send(3'000);
        ASSERT_NO_FATAL_FAILURE(stacks.acceptUntil(selected, row.step));
        row.action(stacks, selected);
        stacks.script.release();

        const auto ended =
            stacks.received(selected, [](const TransferJob& job) { return job.terminal() || job.pauseReason(); });
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->state(), row.expected.state);
        EXPECT_EQ(ended->pauseReason(), row.expected.pauseReason);
        EXPECT_EQ(ended->failure(), row.expected.failure);
        if (row.expected.state == State::COMPLETED) {
            ASSERT_EQ(ended->results().size(), 1u);
            EXPECT_EQ(ended->results()[0].failure(), row.expected.itemFailure);
        }
    }
}

// A receive that cannot be prepared for a reason that stays (its work folder replaced by a link,
// or any other failure of the sink) tells its sender: both jobs fail within that one exchange, and
// the sender neither retries nor comes back, however long it runs on.
TEST(InterruptedReceiveTest, AReceiveThatCannotBePreparedEndsTheSendWithoutAnotherConnection) {
    struct Row {
        std::string name;
        std::function<void(LinkedStacks&)> action;
    };
    const std::vector<Row> rows{
        {"work folder replaced by a link",
         [](LinkedStacks& stacks) {
             const auto inbox = stacks.receiver.inbox.path();
             const auto work = inbox / std::string(IosTransferSink::kWorkDirectory);
             fs::remove_all(work);
             fs::create_directories(inbox / "elsewhere");
             fs::create_directory_symlink(inbox / "elsewhere", work);
         }},
        {"another failure of the sink",
         [](LinkedStacks& stacks) {
             stacks.script.failNext(Step::PREPARE,
                                    std::make_exception_ptr(runtime::StateError("receive sink cannot plan")));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LinkedStacks stacks;
        const auto selected = stacks.send(3'000);
        ASSERT_NO_FATAL_FAILURE(stacks.acceptUntil(selected, Step::PREPARE));
        row.action(stacks);
        stacks.script.release();

        const auto receiving = stacks.received(selected, [](const TransferJob& job) { return job.terminal(); });
        ASSERT_TRUE(receiving);
        EXPECT_EQ(receiving->state(), State::FAILED);
        EXPECT_EQ(receiving->failure(), TransferFailure::IO_ERROR);
        // No clock has moved: a retry would still be waiting, and the job would be paused.
        const auto sending = stacks.sent(selected, [](const TransferJob& job) { return job.terminal(); });
        ASSERT_TRUE(sending) << static_cast<int>(
            stacks.sender.coordinator().jobs().value().find(selected.manifest().transferId())->state());
        EXPECT_EQ(sending->state(), State::FAILED);
        EXPECT_EQ(sending->failure(), TransferFailure::IO_ERROR);

        // Well past every retry and reconnection the sender would make.
        const int served = stacks.receiver.served.load();
        for (int step = 0; step < 10; ++step) {
            stacks.sender.clock->advance(DefaultTransferCoordinator::kReconnectMaxMs);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(stacks.receiver.served.load(), served);
        EXPECT_EQ(stacks.sender.coordinator().jobs().value().find(selected.manifest().transferId())->state(),
                  State::FAILED);
    }
}

// The receiving side stops in the middle of a file while the write of one chunk is under way and
// the next ones, verified, wait behind it: its user pauses, the app goes to the background or
// closes. Every chunk it counted as reached is stored with its checkpoint before the receive
// ends, and the resume sends only the rest.
TEST(InterruptedReceiveTest, AReceiverThatStopsStoresTheChunksItVerifiedBeforeItEnds) {
    struct Row {
        std::string name;
        // Stops the receive; returns once it has ended.
        std::function<void(LinkedStacks&, const std::string& id)> stop;
        // Resumes it, on the coordinator it then runs on.
        std::function<void(LinkedStacks&, const std::string& id)> resume;
    };
    const auto resume = [](LinkedStacks& stacks, const std::string& id) { stacks.receiver.coordinator().resume(id); };
    const std::vector<Row> rows{
        {"its user pauses",
         [](LinkedStacks& stacks, const std::string& id) { stacks.receiver.coordinator().pause(id); }, resume},
        {"the app goes to the background",
         [](LinkedStacks& stacks, const std::string& id) { stacks.receiver.coordinator().pauseForBackground(id); },
         resume},
        {"the app closes", [](LinkedStacks& stacks, const std::string&) { stacks.receiver.coordinator().close(); },
         [](LinkedStacks& stacks, const std::string& id) { stacks.receiver.start().resume(id); }},
    };
    constexpr int kChunks = 5;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LinkedStacks stacks;
        const auto selected = stacks.send((kChunks - 1) * kChunk + 1'000);
        const auto id = stacks.receiveId(selected);
        // The first chunk's write waits; the next two are verified behind it.
        ASSERT_NO_FATAL_FAILURE(stacks.acceptUntil(selected, Step::WRITE_CHUNK));
        const auto handedOn =
            stacks.received(selected, [](const TransferJob& job) { return job.progress().bytes() >= 3 * kChunk; });
        ASSERT_TRUE(handedOn);

        auto stopping = std::async(std::launch::async, [&] { row.stop(stacks, id); });
        ASSERT_TRUE(eventually([&] { return stacks.connectionEnded(selected); }));
        // A stop that reached the held write would end it now; only then does the write go on.
        eventually([&] { return !stacks.script.holding(); }, std::chrono::milliseconds(300));
        stacks.script.release();
        stopping.get();
        ASSERT_TRUE(stacks.received(selected, [](const TransferJob& job) { return job.state() == State::PAUSED; }));
        const int kept = stacks.checkpoints(selected);
        EXPECT_GE(kept * kChunk, handedOn->progress().bytes());

        const int before = stacks.chunksStored();
        row.resume(stacks, id);
        stacks.expectDelivered(selected);
        EXPECT_EQ(stacks.chunksStored() - before, kChunks - kept);
    }
}

} // namespace
} // namespace tandrel::transfer::test
