#include "CoordinatorStacks.h"

#include "session/TcpListener.h"
#include "transfer/stream/RequestTooLarge.h"
#include "wire/LogicalFraming.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace tandrel::transfer::test {
namespace {

using State = TransferJobState;

// Two devices that trust and see each other, each running its own coordinator.
class CoordinatorStacksTest : public ::testing::Test {
protected:
    void SetUp() override {
        sender.trusts(receiver);
        sender.sees(receiver);
        receiver.sees(sender);
        sender.start();
        receiver.start();
    }

    // Queues a selection of the given sizes to the receiver; returns it.
    SelectedContent send(const std::vector<std::size_t>& sizes) {
        auto selected = selection(*sender.content, sizes);
        sender.coordinator().enqueue(selected, receiver.advertised(receiver.listening.endpoint()));
        return selected;
    }

    // Queues one file to the receiver, whose reading the sender holds at its data phase; returns it.
    SelectedContent heldSend() {
        sender.gated->holdFrom(2); // the preflight opens once, the data phase next
        return send({3'000});
    }

    std::string receiveId(const SelectedContent& selected) {
        return TransferJob::incoming(selected.manifest(), sender.identity()).id();
    }

    // The request on the receiving screen, once it shows.
    std::shared_ptr<IncomingTransfer> prompt() {
        const auto shown = receiver.coordinator().incoming().waitFor(
            [](const auto& incoming) { return incoming != nullptr; }, {}, runtime::Deadline::after(realTime_, 10'000));
        return shown ? *shown : nullptr;
    }

    // The device's user confirms the code comparison once it shows; false when none showed.
    bool confirmCode(StackDevice& device) {
        const auto shown = device.coordinator().verification().waitFor(
            [](const auto& confirmation) { return confirmation != nullptr; }, {},
            runtime::Deadline::after(realTime_, 10'000));
        if (!shown) {
            return false;
        }
        device.coordinator().confirmIdentity((*shown)->id(), true);
        return true;
    }

    std::optional<TransferJob> sent(const SelectedContent& selected, std::function<bool(const TransferJob&)> when) {
        return awaitJob(sender.coordinator(), selected.manifest().transferId(), std::move(when));
    }
    std::optional<TransferJob> received(const SelectedContent& selected, std::function<bool(const TransferJob&)> when) {
        return awaitJob(receiver.coordinator(), receiveId(selected), std::move(when));
    }

    // The receiver's user accepts the request once it shows; returns once the sender's reading is held.
    void acceptUntilHeld(const SelectedContent& selected) {
        ASSERT_TRUE(prompt());
        receiver.coordinator().accept(receiveId(selected));
        ASSERT_TRUE(eventually([&] { return sender.gated->holding(); }));
    }

    // The receiver's user pauses the transfer during its data phase; the sender, cut off, waits
    // paused for NETWORK (its automatic retry waits on a clock nobody moves).
    void pauseTheReceiveMidway(const SelectedContent& selected) {
        ASSERT_NO_FATAL_FAILURE(acceptUntilHeld(selected));
        receiver.coordinator().pause(receiveId(selected));
        sender.gated->release();
        ASSERT_TRUE(sent(selected, pausedFor(TransferPauseReason::NETWORK)));
    }

    void expectDelivered(const SelectedContent& selected) {
        ASSERT_TRUE(sent(selected, inState(State::COMPLETED)));
        ASSERT_TRUE(received(selected, inState(State::COMPLETED)));
        // Every entry verified and published under the receive folder, byte for byte.
        const auto done = received(selected, inState(State::COMPLETED));
        const auto& entries = selected.manifest().entries();
        ASSERT_EQ(done->results().size(), entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& result = done->results()[i];
            ASSERT_EQ(result.status(), TransferItemStatus::VERIFIED);
            std::ifstream file(receiver.inbox.path() / *result.savedPath(), std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                                  std::istreambuf_iterator<char>());
            EXPECT_EQ(bytes, pattern(static_cast<std::size_t>(*entries[i].size()), static_cast<std::uint8_t>(i)));
        }
        EXPECT_EQ(sender.listening.store->transfers()
                      .find(receiver.identity(), TransferDirection::SEND, selected.manifest().transferId())
                      ->state,
                  "COMPLETED");
        EXPECT_EQ(receiver.listening.store->transfers()
                      .find(sender.identity(), TransferDirection::RECEIVE, selected.manifest().transferId())
                      ->state,
                  "COMPLETED");
    }

    runtime::SystemClock realTime_;
    StackDevice sender{"Gönderen"};
    StackDevice receiver{"Alıcı"};
};

TEST_F(CoordinatorStacksTest, ASendTheReceiverAcceptsCompletesOnBothSides) {
    const auto selected = send({5'000, 0, 9'000'000});
    const auto shown = prompt();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->sender(), sender.identity());
    const auto waiting = received(selected, inState(State::AWAITING_ACCEPTANCE));
    ASSERT_TRUE(waiting);
    receiver.coordinator().accept(receiveId(selected));
    expectDelivered(selected);
    const auto done = sent(selected, inState(State::COMPLETED));
    EXPECT_EQ(done->results().size(), 3u);
    EXPECT_EQ(done->progress().processedItems(), 3);
}

TEST_F(CoordinatorStacksTest, EveryConsentOutcomeEndsBothJobsRejected) {
    struct Row {
        std::string name;
        std::function<void(StackDevice& receiver, const std::string& id)> answer;
        TransferRejection expected;
    };
    const std::vector<Row> rows{
        {"declined", [](StackDevice& device, const std::string& id) { device.coordinator().reject(id); },
         TransferRejection::DECLINED},
        {"no answer in 60 seconds",
         [](StackDevice& device, const std::string&) {
             ASSERT_TRUE(device.clock->awaitWaiters(1));
             device.clock->advance(60'000);
         },
         TransferRejection::TIMED_OUT},
        {"receiving switched off",
         [](StackDevice& device, const std::string&) { device.coordinator().setReceivingEnabled(false); },
         TransferRejection::RECEIVING_DISABLED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        receiver.coordinator().setReceivingEnabled(true);
        const auto selected = send({1'000});
        ASSERT_TRUE(prompt());
        ASSERT_TRUE(received(selected, inState(State::AWAITING_ACCEPTANCE)));
        row.answer(receiver, receiveId(selected));
        const auto refused = sent(selected, inState(State::REJECTED));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->rejection(), row.expected);
        const auto refusing = received(selected, inState(State::REJECTED));
        ASSERT_TRUE(refusing);
        EXPECT_EQ(refusing->rejection(), row.expected);
    }
}

TEST_F(CoordinatorStacksTest, ACancelWhileTheReceiverDecidesEndsBothJobs) {
    const auto bySender = send({1'000});
    ASSERT_TRUE(prompt());
    ASSERT_TRUE(received(bySender, inState(State::AWAITING_ACCEPTANCE)));
    sender.coordinator().cancel(bySender.manifest().transferId());
    EXPECT_EQ(sender.coordinator().jobs().value().find(bySender.manifest().transferId())->state(), State::CANCELLED);
    EXPECT_TRUE(received(bySender, inState(State::CANCELLED)));
}

TEST_F(CoordinatorStacksTest, AReceiverCancelTellsTheSenderAndEndsBothJobsCancelled) {
    struct Row {
        std::string name;
        std::size_t size;
        // Brings the receive to where it is cancelled.
        std::function<void(StackDevice& receiver, const std::string& id)> reach;
    };
    const std::vector<Row> rows{
        {"while the user decides", 3'000, [](StackDevice&, const std::string&) {}},
        {"while an entry is checked, the sender waiting for its result", 3'000,
         [](StackDevice& device, const std::string& id) {
             device.sinkGate->hold();
             device.coordinator().accept(id);
             ASSERT_TRUE(eventually([&] { return device.sinkGate->holding(); }));
         }},
        // The receiver falls behind at the second chunk, so the sender is still writing the entry.
        {"while the sender still writes the entry", 8 * IosTransferSink::kChunkSize,
         [](StackDevice& device, const std::string& id) {
             device.sinkScript->hold(SinkScript::Step::WRITE_CHUNK, 2);
             device.coordinator().accept(id);
             ASSERT_TRUE(eventually([&] { return device.sinkScript->holding(); }));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto selected = send({row.size});
        const auto id = selected.manifest().transferId();
        ASSERT_TRUE(prompt());
        ASSERT_TRUE(received(selected, inState(State::AWAITING_ACCEPTANCE)));
        row.reach(receiver, receiveId(selected));
        receiver.coordinator().cancel(receiveId(selected));
        receiver.sinkGate->release();
        receiver.sinkScript->release();

        EXPECT_EQ(jobOf(receiver.coordinator(), receiveId(selected)).state(), State::CANCELLED);
        // Told, not refused and not cut off: the sender's job ends CANCELLED too.
        const auto ended = sent(selected, [](const TransferJob& job) { return job.terminal() || job.pauseReason(); });
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->state(), State::CANCELLED);
        EXPECT_FALSE(ended->rejection());
        EXPECT_EQ(sender.listening.store->transfers().find(receiver.identity(), TransferDirection::SEND, id)->state,
                  "CANCELLED");
        EXPECT_EQ(receiver.listening.store->transfers().find(sender.identity(), TransferDirection::RECEIVE, id)->state,
                  "CANCELLED");
        EXPECT_EQ(receiver.coordinator().incoming().value(), nullptr);
        // Nothing of the abandoned transfer stays in the receive folder.
        for (const auto& item : std::filesystem::recursive_directory_iterator(receiver.inbox.path())) {
            EXPECT_FALSE(item.is_regular_file()) << item.path();
        }
        // No time brings the sender back: its content is not opened again, nor the receiver asked,
        // and no connection reaches the receiver.
        const int openings = sender.gated->openings();
        const int served = receiver.served.load();
        sender.clock->advance(60'000);
        EXPECT_FALSE(receiver.coordinator()
                         .incoming()
                         .waitFor([](const auto& incoming) { return incoming != nullptr; }, {},
                                  runtime::Deadline::after(realTime_, 300))
                         .has_value());
        EXPECT_EQ(sender.gated->openings(), openings);
        EXPECT_EQ(receiver.served.load(), served);
        EXPECT_EQ(jobOf(sender.coordinator(), id).state(), State::CANCELLED);
    }
}

// A failed receive can never be resumed, so it keeps only what it published: the partial file and
// checkpoints of the entry under way go, as on a cancel, but the row says FAILED.
TEST_F(CoordinatorStacksTest, AReceiveThatFailsKeepsItsPublishedItemsOnly) {
    const auto selected = send({2'000, 3'000});
    const auto id = receiveId(selected);
    ASSERT_TRUE(prompt());
    receiver.sinkGate->hold(1);
    receiver.coordinator().accept(id);
    ASSERT_TRUE(eventually([&] { return receiver.sinkGate->holding(); }));

    receiver.listening.store->forgetPeer(sender.identity());
    const auto failed = received(selected, inState(State::FAILED));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->failure(), TransferFailure::IDENTITY_MISMATCH);
    const auto& transfers = receiver.listening.store->transfers();
    const auto row = transfers.find(sender.identity(), TransferDirection::RECEIVE, selected.manifest().transferId());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state, "FAILED");
    EXPECT_EQ(row->failure, "IDENTITY_MISMATCH");
    EXPECT_TRUE(transfers.chunks(row->id, selected.manifest().entries()[1].id()).empty());
    std::vector<std::filesystem::path> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(receiver.inbox.path())) {
        if (item.is_regular_file()) {
            files.push_back(item.path());
        }
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), "file0.bin");
    receiver.sinkGate->release();
}

TEST_F(CoordinatorStacksTest, APausedSendResumesWithoutAskingTheReceiverAgain) {
    const auto selected = heldSend();
    ASSERT_NO_FATAL_FAILURE(acceptUntilHeld(selected));
    ASSERT_TRUE(sent(selected, inState(State::TRANSFERRING)));

    sender.coordinator().pause(selected.manifest().transferId());
    EXPECT_EQ(sender.coordinator().jobs().value().find(selected.manifest().transferId())->pauseReason(),
              TransferPauseReason::USER);
    ASSERT_TRUE(received(selected, pausedFor(TransferPauseReason::NETWORK)));

    sender.gated->release();
    sender.coordinator().resume(selected.manifest().transferId());
    expectDelivered(selected);
}

// The sender's user pauses mid-file: the receiver, cut off, asks its sender to go on after its
// first wait and is refused. A refusal that time does not change is not asked again: in five
// minutes the sender sees that one request. Its user's resume finishes the transfer.
TEST_F(CoordinatorStacksTest, AReceiverRefusedByItsSenderDoesNotAskAgain) {
    const auto selected = heldSend();
    const auto id = selected.manifest().transferId();
    ASSERT_NO_FATAL_FAILURE(acceptUntilHeld(selected));
    sender.coordinator().pause(id);
    ASSERT_TRUE(received(selected, pausedFor(TransferPauseReason::NETWORK)));
    sender.gated->release();

    const auto receiving = receiveId(selected);
    const int served = sender.served.load();
    for (std::int64_t waited = 0; waited < 300'000; waited += 30'000) {
        // Only a wait for the next try runs out, never a request under way; none waits once the
        // sender has refused.
        eventually(
            [&] {
                const auto job = jobOf(receiver.coordinator(), receiving);
                return job.state() == State::PAUSED && receiver.clock->waiters() > 0;
            },
            std::chrono::milliseconds(100));
        receiver.clock->advance(30'000);
    }
    EXPECT_EQ(sender.served.load() - served, 1);
    EXPECT_EQ(jobOf(receiver.coordinator(), receiving).pauseReason(), TransferPauseReason::NETWORK);
    EXPECT_EQ(jobOf(sender.coordinator(), id).pauseReason(), TransferPauseReason::USER);

    sender.coordinator().resume(id);
    expectDelivered(selected);
}

TEST_F(CoordinatorStacksTest, AReceiverResumesByAskingItsSender) {
    const auto selected = heldSend();
    ASSERT_NO_FATAL_FAILURE(pauseTheReceiveMidway(selected));
    receiver.coordinator().resume(receiveId(selected));
    expectDelivered(selected);
}

// The sender's content changes, or goes, while the transfer waits after a cut with part of it
// stored on the receiver: the receiver's next resume ends the transfer on both sides, the file
// failed with what happened to its source, and no partial file of it is left in the receive folder.
TEST_F(CoordinatorStacksTest, AResumeAfterTheSourceChangedEndsBothJobsAndLeavesNoPartialFile) {
    struct Row {
        std::string name;
        ContentAccessFailure read;
        TransferFailure expected;
    };
    const std::vector<Row> rows{
        {"changed", ContentAccessFailure::SOURCE_CHANGED, TransferFailure::SOURCE_CHANGED},
        {"deleted", ContentAccessFailure::UNAVAILABLE, TransferFailure::ACCESS_REVOKED},
    };
    const auto partialFiles = [this] {
        int count = 0;
        for (const auto& item : std::filesystem::recursive_directory_iterator(receiver.inbox.path())) {
            count += item.is_regular_file() && item.path().extension() == ".part" ? 1 : 0;
        }
        return count;
    };
    const auto terminal = [](const TransferJob& job) { return job.terminal(); };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t size = 2 * IosTransferSink::kChunkSize + 100;
        const auto selected = send({size});
        // Cut once the first chunk is stored: both wait for the network.
        receiver.sinkScript->hold(SinkScript::Step::WRITE_CHUNK, 2);
        ASSERT_TRUE(prompt());
        receiver.coordinator().accept(receiveId(selected));
        ASSERT_TRUE(eventually([&] { return receiver.sinkScript->holding(); }));
        receiver.sinkScript->endConnection();
        receiver.sinkScript->release();
        ASSERT_TRUE(sent(selected, pausedFor(TransferPauseReason::NETWORK)));
        ASSERT_TRUE(received(selected, pausedFor(TransferPauseReason::NETWORK)));
        ASSERT_GT(partialFiles(), 0);

        sender.content->put("mem:" + selected.manifest().transferId() + ":0",
                            MemoryContent::Item(pattern(size, 0), std::nullopt, row.read));
        // The resume waits for the sender's answer; the checks below do not wait for it.
        std::jthread resuming(
            [&](std::stop_token stop) { EXPECT_NO_THROW(receiver.coordinator().resume(receiveId(selected), stop)); });

        const auto sending = sent(selected, terminal);
        const auto receiving = received(selected, terminal);
        ASSERT_TRUE(sending);
        ASSERT_TRUE(receiving);
        for (const auto& job : {*sending, *receiving}) {
            EXPECT_EQ(job.state(), State::COMPLETED);
            ASSERT_EQ(job.results().size(), 1u);
            EXPECT_EQ(job.results()[0].failure(), row.expected);
        }
        EXPECT_EQ(partialFiles(), 0);
    }
}

TEST_F(CoordinatorStacksTest, AReceiversResumeGoesToTheDiscoveredSenderWhateverAddressIsStored) {
    const auto selected = heldSend();
    ASSERT_NO_FATAL_FAILURE(pauseTheReceiveMidway(selected));

    // The last address is only a fallback: one that no endpoint accepts must not stop a resume
    // to a sender that is discovered.
    const auto stored = receiver.listening.store->peerByKey(sender.identity().bytes());
    ASSERT_TRUE(stored);
    receiver.listening.store->upsertPeer(stored->static_public, stored->name, std::string("127.0.0.1"), 0);
    ASSERT_EQ(receiver.listening.store->peerByKey(sender.identity().bytes())->trust_epoch, stored->trust_epoch);

    receiver.coordinator().resume(receiveId(selected));
    expectDelivered(selected);
}

TEST_F(CoordinatorStacksTest, ASendRetriesByItselfAfterTheConnectionFailed) {
    auto closed = session::TcpListener::bind("127.0.0.1", 0);
    const device::DeviceEndpoint nobody("127.0.0.1", closed->boundPort());
    closed->close();
    sender.sees(receiver, nobody);
    const auto selected = send({2'000});
    ASSERT_TRUE(sent(selected, pausedFor(TransferPauseReason::NETWORK)));

    sender.sees(receiver);
    ASSERT_TRUE(sender.clock->awaitWaiters(1));
    sender.clock->advance(750);
    ASSERT_TRUE(prompt());
    receiver.coordinator().accept(receiveId(selected));
    expectDelivered(selected);
}

// The sending app goes away while the receiving user is still asked: nothing was approved, so
// nothing waits to be resumed on the receiver. When the sender's user goes on with the transfer
// ("Devam et"), the receiving user is asked again, and the transfer completes once approved.
TEST_F(CoordinatorStacksTest, ARequestCutOffBeforeAnAnswerAsksAgainWhenTheSenderGoesOn) {
    const auto selected = send({2'000, 3'000});
    const auto id = receiveId(selected);
    ASSERT_TRUE(prompt());
    ASSERT_TRUE(received(selected, inState(State::AWAITING_ACCEPTANCE)));
    sender.coordinator().close();

    const auto unanswered = received(selected, inState(State::REJECTED));
    ASSERT_TRUE(unanswered);
    EXPECT_EQ(unanswered->rejection(), TransferRejection::TIMED_OUT);
    auto& transfers = receiver.listening.store->transfers();
    const auto row = transfers.find(sender.identity(), TransferDirection::RECEIVE, selected.manifest().transferId());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->rejection, "TIMED_OUT");
    EXPECT_TRUE(transfers.entries(row->id).empty());

    auto& restarted = sender.start();
    restarted.resume(selected.manifest().transferId());
    ASSERT_TRUE(prompt());
    receiver.coordinator().accept(id);
    expectDelivered(selected);
    // The same record in the receiver's history, not a second one.
    EXPECT_EQ(transfers.find(sender.identity(), TransferDirection::RECEIVE, selected.manifest().transferId())->id,
              row->id);
    EXPECT_EQ(transfers.all().size(), 1u);
}

TEST_F(CoordinatorStacksTest, ASendToATypedAddressWhereNothingListensFailsAsUnreachable) {
    auto closed = session::TcpListener::bind("127.0.0.1", 0);
    const device::DeviceEndpoint nobody("127.0.0.1", closed->boundPort());
    closed->close();
    // Whether the address would have needed a first connection or promised a trusted device,
    // nothing was ever reached there: no pause that "Devam et" could never end.
    const std::vector<std::pair<std::string, device::ConnectionTarget>> targets{
        {"unknown device", device::ConnectionTarget::Direct(nobody)},
        {"trusted device", device::ConnectionTarget::Direct(nobody, receiver.name,
                                                            device::DiscoveryTxt::identityHint(receiver.identity()))},
    };
    for (const auto& [name, target] : targets) {
        SCOPED_TRACE(name);
        const auto selected = selection(*sender.content, {1'000});
        sender.coordinator().enqueue(selected, target, receiver.name);
        const auto failed = sent(selected, inState(State::FAILED));
        ASSERT_TRUE(failed);
        ASSERT_TRUE(failed->failure());
        EXPECT_EQ(nameOf(*failed->failure()), "UNREACHABLE");
    }
}

// A typed address names no device, so the handshake tells which one answers. A device trusted on
// both sides is reached without a code, though neither side stored where the other was; one
// that forgot this device, or a new device at an address where a paired one was reached, compares
// codes as at a first connection and then receives.
TEST_F(CoordinatorStacksTest, ATypedAddressComparesCodesOnlyWithADeviceNotTrustedOnBothSides) {
    struct Row {
        std::string name;
        std::function<void()> before;
        bool codes;
        // Connections the receiver reports as failed: the refused key of a device it forgot.
        std::size_t refusals;
    };
    const std::vector<Row> rows{
        {"trusted on both sides", [] {}, false, 0},
        {"the receiver forgot the sender", [&] { receiver.listening.store->forgetPeer(sender.identity()); }, true, 1},
        {"a new device where a paired one was reached",
         [&] {
             sender.listening.store->forgetPeer(receiver.identity());
             receiver.listening.store->forgetPeer(sender.identity());
             sender.listening.store->upsertPeer(std::vector<std::uint8_t>(32, 0x33), "Eski", "127.0.0.1",
                                                receiver.listening.endpoint().port());
         },
         true, 0},
    };
    std::atomic<int> prompts{0};
    const auto count = [&prompts](const std::shared_ptr<IdentityConfirmation>& shown) {
        if (shown != nullptr) {
            ++prompts;
        }
    };
    const auto senderPrompts = sender.coordinator().verification().subscribe(count);
    const auto receiverPrompts = receiver.coordinator().verification().subscribe(count);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        prompts = 0;
        const std::size_t reported = receiver.listening.errors.count();
        row.before();
        const auto selected = selection(*sender.content, {1'000});
        sender.coordinator().enqueue(selected, device::ConnectionTarget::Direct(receiver.listening.endpoint()),
                                     "Tandrel");
        if (row.codes) {
            ASSERT_TRUE(confirmCode(sender));
            ASSERT_TRUE(confirmCode(receiver));
        }
        ASSERT_TRUE(prompt());
        receiver.coordinator().accept(receiveId(selected));
        expectDelivered(selected);
        EXPECT_EQ(prompts.load(), row.codes ? 2 : 0);
        EXPECT_EQ(sent(selected, inState(State::COMPLETED))->peer(), receiver.identity());
        EXPECT_TRUE(eventually([&] { return receiver.listening.errors.count() == reported + row.refusals; }));
        EXPECT_EQ(receiver.listening.errors.count(), reported + row.refusals);
    }
}

TEST_F(CoordinatorStacksTest, ATransferInterruptedByTheBackgroundResumesFromTheCheckpoint) {
    const auto selected = heldSend();
    const auto id = selected.manifest().transferId();
    ASSERT_NO_FATAL_FAILURE(acceptUntilHeld(selected));

    const auto snapshot = sender.coordinator().checkpointForBackground();
    ASSERT_TRUE(snapshot.hasTransfers());
    ASSERT_EQ(snapshot.permissions().size(), 1u);
    EXPECT_EQ(snapshot.permissions()[0].id(), id);
    EXPECT_EQ(snapshot.peers(), std::unordered_set<device::DeviceIdentity>{receiver.identity()});
    EXPECT_EQ(sender.coordinator().jobs().value().find(id)->pauseReason(), TransferPauseReason::BACKGROUND);
    ASSERT_TRUE(received(selected, pausedFor(TransferPauseReason::NETWORK)));

    // The stack comes back: the job waits like every interrupted one, until the checkpoint
    // resumes it.
    sender.gated->release();
    auto& restarted = sender.start();
    EXPECT_EQ(restarted.jobs().value().find(id)->pauseReason(), TransferPauseReason::PROCESS_RESTART);
    restarted.resumeBackground(snapshot);
    expectDelivered(selected);
}

} // namespace
} // namespace tandrel::transfer::test

namespace tandrel::transfer::test {
namespace {

TEST(CoordinatorPairingTest, ASendToAnUntrustedDevicePairsThroughBothPromptsFirst) {
    StackDevice sender("Gönderen");
    StackDevice receiver("Alıcı");
    sender.sees(receiver);
    auto& sending = sender.start();
    auto& receiving = receiver.start();
    const auto selected = selection(*sender.content, {2'000});
    const auto id = selected.manifest().transferId();
    const auto receiveId = TransferJob::incoming(selected.manifest(), sender.identity()).id();
    sending.enqueue(selected, receiver.advertised(receiver.listening.endpoint()));
    EXPECT_FALSE(jobOf(sending, id).peer());

    // Each user sees the same code: the sender under its job, the receiver under a pairing id.
    runtime::SystemClock realTime;
    const auto shown = [&](DefaultTransferCoordinator& coordinator) {
        return coordinator.verification().waitFor([](const auto& prompt) { return prompt != nullptr; }, {},
                                                  runtime::Deadline::after(realTime, 10'000));
    };
    const auto asked = shown(sending);
    const auto asking = shown(receiving);
    ASSERT_TRUE(asked && asking);
    EXPECT_EQ((*asked)->id(), id);
    EXPECT_EQ((*asked)->deviceName(), "Alıcı");
    EXPECT_EQ((*asking)->id().substr(0, 5), "pair:");
    EXPECT_EQ((*asked)->challenge().code(), (*asking)->challenge().code());
    EXPECT_EQ(jobOf(sending, id).state(), TransferJobState::AWAITING_VERIFICATION);
    sending.confirmIdentity((*asked)->id(), true);
    receiving.confirmIdentity((*asking)->id(), true);

    // Paired: the draft became a job row, and the transfer asks for consent like any other.
    const auto prompt = receiving.incoming().waitFor([](const auto& incoming) { return incoming != nullptr; }, {},
                                                     runtime::Deadline::after(realTime, 10'000));
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(sender.listening.store->transfers().drafts().empty());
    EXPECT_EQ(jobOf(sending, id).peer(), receiver.identity());
    receiving.accept(receiveId);
    EXPECT_TRUE(awaitJob(sending, id, inState(TransferJobState::COMPLETED)));
    EXPECT_TRUE(awaitJob(receiving, receiveId, inState(TransferJobState::COMPLETED)));
}

} // namespace
} // namespace tandrel::transfer::test

namespace tandrel::transfer::test {
namespace {

constexpr std::size_t kChunk = 8 * 1024 * 1024;

// The lowest byte figure one job has published since the log began.
class ProgressLog {
public:
    ProgressLog(DefaultTransferCoordinator& coordinator, std::string id)
        : id_(std::move(id)), watch_(coordinator.jobs().subscribe([this](const TransferJobList& jobs) {
              if (const auto* job = jobs.find(id_)) {
                  std::lock_guard lock(mutex_);
                  lowest_ = std::min(lowest_.value_or(job->progress().bytes()), job->progress().bytes());
              }
          })) {}

    std::optional<std::int64_t> lowest() {
        std::lock_guard lock(mutex_);
        return lowest_;
    }

private:
    const std::string id_;
    std::mutex mutex_;
    std::optional<std::int64_t> lowest_;
    runtime::Subscription watch_; // last: it goes first
};

TEST_F(CoordinatorStacksTest, BothJobsKeepTheBytesReachedAcrossACutARestartOfEitherSideAndAResume) {
    struct Row {
        std::string name;
        bool senderRestarts; // else the receiver goes away and is started again
    };
    const std::vector<Row> rows{{"the receiving app restarts", false}, {"the sending app restarts", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto selected = send({kChunk + 1'000, 3'000});
        const auto id = selected.manifest().transferId();
        const auto receiving = receiveId(selected);
        ASSERT_TRUE(prompt());
        // The first file is sent whole and both its chunks are stored; its check waits.
        receiver.sinkGate->hold();
        receiver.coordinator().accept(receiving);
        ASSERT_TRUE(eventually([&] { return receiver.sinkGate->holding(); }));
        const std::int64_t stored = kChunk + 1'000;
        const auto reached = [stored](const TransferJob& job) { return job.progress().bytes() >= stored; };
        ASSERT_TRUE(sent(selected, reached));
        ASSERT_TRUE(received(selected, reached));

        auto& leaving = row.senderRestarts ? sender : receiver;
        auto& staying = row.senderRestarts ? receiver : sender;
        const auto leavingId = row.senderRestarts ? id : receiving;
        const auto stayingId = row.senderRestarts ? receiving : id;
        ProgressLog other(staying.coordinator(), stayingId);
        {
            ProgressLog closing(leaving.coordinator(), leavingId);
            // One app goes away mid-entry: the other's connection is cut.
            leaving.coordinator().close();
            receiver.sinkGate->release();
            ASSERT_TRUE(awaitJob(staying.coordinator(), stayingId, pausedFor(TransferPauseReason::NETWORK)));
            EXPECT_EQ(closing.lowest(), stored);
        }
        // Started again, its job shows what it had reached, paused until its user resumes.
        auto& restarted = leaving.start();
        ProgressLog resumed(restarted, leavingId);
        const auto waiting = jobOf(restarted, leavingId);
        EXPECT_EQ(waiting.pauseReason(), TransferPauseReason::PROCESS_RESTART);
        EXPECT_EQ(waiting.progress().bytes(), stored);
        // Through the new connection's verification and the new plan neither figure drops.
        restarted.resume(leavingId);
        expectDelivered(selected);

        EXPECT_EQ(other.lowest(), stored);
        EXPECT_EQ(resumed.lowest(), stored);
        const std::int64_t total = kChunk + 4'000;
        EXPECT_EQ(jobOf(sender.coordinator(), id).progress().bytes(), total);
        EXPECT_EQ(jobOf(receiver.coordinator(), receiving).progress().bytes(), total);
    }
}

// The receiver's disk falls behind in the middle of a file: its chunk writes wait while the sender
// fills the connection until it can send no more. The sender counts what the receiver's TCP
// acknowledged, the receiver what it verified: the sender is never more than a chunk ahead.
TEST_F(CoordinatorStacksTest, TheSenderStaysWithinAChunkOfTheReceiverThatFallsBehind) {
    const auto chunk = static_cast<std::int64_t>(kChunk);
    // Six chunks, the last of 6 MiB: it goes out whole while the receiver reads no further, but
    // its receive buffer does not take all of it.
    const auto selected = send({5 * kChunk + 6 * 1024 * 1024});
    const auto id = selected.manifest().transferId();
    const auto receiving = receiveId(selected);
    ASSERT_TRUE(prompt());
    receiver.sinkScript->hold(SinkScript::Step::WRITE_CHUNK, 2);
    receiver.coordinator().accept(receiving);
    ASSERT_TRUE(eventually([&] { return receiver.sinkScript->holding(); }));

    const auto sentBytes = [&] { return jobOf(sender.coordinator(), id).progress().bytes(); };
    const auto receivedBytes = [&] { return jobOf(receiver.coordinator(), receiving).progress().bytes(); };
    // The receiver has as many chunks in flight as it takes, and the sender has caught up with it.
    ASSERT_TRUE(eventually([&] { return receivedBytes() >= 4 * chunk && sentBytes() >= receivedBytes(); }))
        << sentBytes() << " sent, " << receivedBytes() << " received";
    // However far the sender gets while the writes wait, it stays within a chunk.
    for (int look = 0; look < 20; ++look) {
        const auto sent = sentBytes();
        EXPECT_LE(sent, receivedBytes() + chunk);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    receiver.sinkScript->release();
    expectDelivered(selected);
}

// The receiving user switches receiving off while the transfer waits to be tried again: the try
// asks nobody, and the job waits for the next one, which goes on once receiving is on again.
TEST_F(CoordinatorStacksTest, AReceiverCutOffWhileReceivingIsOffTriesAgainLater) {
    const auto selected = send({kChunk + 1'000});
    const auto receiving = receiveId(selected);
    ASSERT_TRUE(prompt());
    receiver.sinkScript->hold(SinkScript::Step::WRITE_CHUNK, 2);
    receiver.coordinator().accept(receiving);
    ASSERT_TRUE(eventually([&] { return receiver.sinkScript->holding(); }));
    receiver.sinkScript->endConnection();
    receiver.sinkScript->release();
    ASSERT_TRUE(sent(selected, pausedFor(TransferPauseReason::NETWORK)));
    ASSERT_TRUE(received(selected, pausedFor(TransferPauseReason::NETWORK)));

    receiver.coordinator().setReceivingEnabled(false);
    ASSERT_TRUE(receiver.clock->awaitWaiters(1));
    receiver.clock->advance(DefaultTransferCoordinator::kReconnectFirstMs);
    ASSERT_TRUE(receiver.clock->awaitWaiters(1));
    EXPECT_EQ(jobOf(receiver.coordinator(), receiving).pauseReason(), TransferPauseReason::NETWORK);

    receiver.coordinator().setReceivingEnabled(true);
    receiver.clock->advance(DefaultTransferCoordinator::kReconnectMaxMs);
    expectDelivered(selected);
}

TEST_F(CoordinatorStacksTest, ATransferCutOffForThirtySecondsGoesOnByItselfOnceThePeerIsBack) {
    auto closed = session::TcpListener::bind("127.0.0.1", 0);
    const device::DeviceEndpoint nobody("127.0.0.1", closed->boundPort());
    closed->close();
    const auto pass = [this](std::int64_t ms) {
        sender.clock->advance(ms);
        receiver.clock->advance(ms);
    };
    struct Row {
        std::string name;
        // What tells the sender the receiver may be back; none: time only goes on.
        std::function<void(DefaultTransferCoordinator& sending)> sign;
    };
    const std::vector<Row> rows{
        {"its device reappears in discovery",
         [this](DefaultTransferCoordinator& sending) {
             sending.peerReachable(device::DiscoveryTxt::identityHint(receiver.identity()));
         }},
        {"the network returns", [](DefaultTransferCoordinator& sending) { sending.peerReachable(); }},
        {"its address answers at a later try", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto selected = send({kChunk + 1'000});
        const auto receiving = receiveId(selected);
        ASSERT_TRUE(prompt());
        receiver.sinkScript->hold(SinkScript::Step::WRITE_CHUNK, 2);
        receiver.coordinator().accept(receiving);
        ASSERT_TRUE(eventually([&] { return receiver.sinkScript->holding(); }));

        // The devices lose each other: neither address answers, and the link is cut mid-entry.
        sender.sees(receiver, nobody);
        receiver.sees(sender, nobody);
        receiver.sinkScript->endConnection();
        receiver.sinkScript->release();
        ASSERT_TRUE(sent(selected, pausedFor(TransferPauseReason::NETWORK)));
        ASSERT_TRUE(received(selected, pausedFor(TransferPauseReason::NETWORK)));
        // Thirty seconds of tries that find nobody: the quick retries and the first backed-off ones.
        // Each second passes once both sides wait for their next try.
        const auto waiting = [this] { return sender.clock->awaitWaiters(1) && receiver.clock->awaitWaiters(1); };
        for (int second = 0; second < 30; ++second) {
            ASSERT_TRUE(waiting());
            pass(1'000);
        }
        ASSERT_TRUE(sent(selected, pausedFor(TransferPauseReason::NETWORK)));
        ASSERT_TRUE(received(selected, pausedFor(TransferPauseReason::NETWORK)));
        ASSERT_TRUE(waiting());

        // Back. Nobody touches either app.
        sender.sees(receiver);
        receiver.sees(sender);
        if (row.sign) {
            // At once: no clock moves.
            row.sign(sender.coordinator());
        } else {
            // At the next try, at most the longest back-off away.
            const auto done = [&] {
                return jobOf(sender.coordinator(), selected.manifest().transferId()).state() == State::COMPLETED;
            };
            for (std::int64_t waited = 0; waited <= DefaultTransferCoordinator::kReconnectMaxMs; waited += 1'000) {
                if (eventually(done, std::chrono::milliseconds(200))) {
                    break;
                }
                pass(1'000);
            }
        }
        expectDelivered(selected);
    }
}

// The request's size is known before anything connects: one byte over what a message holds is
// refused at queueing and leaves nothing behind, a request of exactly that size is sent whole.
TEST_F(CoordinatorStacksTest, ASelectionOverTheMessageLimitIsRefusedAtQueueingAndOneAtItIsSent) {
    constexpr std::size_t kLimit = wire::LogicalFraming::kMaxMessage;
    const auto over = selectionOfRequestSize(*sender.content, kLimit + 1);
    EXPECT_THROW(sender.coordinator().enqueue(over, receiver.advertised(receiver.listening.endpoint())),
                 RequestTooLarge);
    EXPECT_TRUE(sender.coordinator().jobs().value().empty());
    EXPECT_TRUE(sender.listening.store->transfers().all().empty());
    EXPECT_EQ(sender.gated->openings(), 0);
    EXPECT_EQ(receiver.served.load(), 0);

    const auto atLimit = selectionOfRequestSize(*sender.content, kLimit);
    sender.coordinator().enqueue(atLimit, receiver.advertised(receiver.listening.endpoint()));
    ASSERT_TRUE(prompt());
    receiver.coordinator().accept(receiveId(atLimit));
    expectDelivered(atLimit);
    EXPECT_EQ(receiver.served.load(), 1);
}

// A job queued before its size was checked (an earlier version's, still waiting) meets the limit
// when it is run again: it fails for good with a failure of its own, kept by the store, before any
// file is read or any connection made, and nothing tries it again.
TEST_F(CoordinatorStacksTest, AStoredJobNoMessageCanCarryFailsForGoodWhenItRuns) {
    const auto big = selectionOfRequestSize(*sender.content, wire::LogicalFraming::kMaxMessage + 1);
    const std::string id = big.manifest().transferId();
    auto& transfers = sender.listening.store->transfers();
    const auto row =
        transfers.begin(big.manifest(), receiver.identity(), TransferDirection::SEND, std::nullopt, big.sources());
    transfers.state(row.id, State::PAUSED, TransferPauseReason::NETWORK, std::nullopt, std::nullopt);
    sender.coordinator().close();
    sender.start().resume(id);

    const auto failed = sent(big, inState(State::FAILED));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->failure(), TransferFailure::REQUEST_TOO_LARGE);
    EXPECT_EQ(transfers.get(row.id).failure, "REQUEST_TOO_LARGE");
    // Past every back-off, nothing has tried it again.
    sender.clock->advance(DefaultTransferCoordinator::kReconnectMaxMs * 4);
    EXPECT_FALSE(eventually([&] { return sender.gated->openings() > 0 || receiver.served.load() > 0; },
                            std::chrono::milliseconds(300)));

    sender.coordinator().close();
    const auto reloaded = jobOf(sender.start(), id);
    EXPECT_EQ(reloaded.state(), State::FAILED);
    EXPECT_EQ(reloaded.failure(), TransferFailure::REQUEST_TOO_LARGE);
}

} // namespace
} // namespace tandrel::transfer::test
