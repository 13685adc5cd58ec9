#include "GeneralStacks.h"

#include "session/TcpListener.h"
#include "transfer/model/EnumNames.h"
#include "ui/kit/TransferTexts.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tandrel::ios::testing {
namespace {

using transfer::TransferJobState;

using GeneralControl = GeneralPair;

std::map<std::string, ino_t> inodesBelow(const std::filesystem::path& root) {
    std::map<std::string, ino_t> inodes;
    for (const auto& [path, digest] : digestsBelow(root)) {
        struct stat status {};
        ::stat((root / path).c_str(), &status);
        inodes[path] = status.st_ino;
    }
    return inodes;
}

// Both sides show the transfer in `state`; else says where each side stands.
::testing::AssertionResult both(GeneralPair& t, const std::pair<std::string, std::string>& ids,
                                TransferJobState state) {
    if (pumpUntil(
            [&] { return hasState(t.sender.job(ids.first), state) && hasState(t.receiver.job(ids.second), state); })) {
        return ::testing::AssertionSuccess();
    }
    const auto name = [](const std::optional<transfer::TransferJob>& job) {
        return job ? std::string(transfer::nameOf(job->state())) : std::string("none");
    };
    return ::testing::AssertionFailure() << "sender " << name(t.sender.job(ids.first)) << ", receiver "
                                         << name(t.receiver.job(ids.second)) << ", errors "
                                         << t.sender.state().error.value_or("-") << " / "
                                         << t.receiver.state().error.value_or("-");
}

// Each side resumes what it paused; a receiver cannot resume what the sender's user paused.
TEST_F(GeneralControl, EitherSidePausesAndResumes) {
    struct Row {
        const char* name;
        bool senderPauses;
        bool senderResumes;
        std::optional<std::string> refusal;
    };
    const Row rows[] = {
        {"sender pauses and resumes", true, true, std::nullopt},
        {"receiver pauses and resumes", false, false, std::nullopt},
        {"receiver asks to resume the sender's pause", true, false,
         std::string(ui::resumeRejectionMessage(transfer::TransferRejection::DECLINED))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        receiver.controller->dismissError();
        const auto ids = heldSend();
        // The sender learns of the receiver's pause once its held entry goes on.
        if (row.senderPauses) {
            sender.controller->pause(ids.first);
            ASSERT_TRUE(both(*this, ids, TransferJobState::PAUSED));
            sender.reader->release();
        } else {
            receiver.controller->pause(ids.second);
            sender.reader->release();
            ASSERT_TRUE(both(*this, ids, TransferJobState::PAUSED));
        }
        if (!row.refusal) {
            (row.senderResumes ? sender : receiver).controller->resume(row.senderResumes ? ids.first : ids.second);
            // A sender that took the receiver's pause for a lost connection comes back on its own
            // retry, which waits on its clock.
            ASSERT_TRUE(pumpUntil([&] {
                sender.clock->advance(250);
                return hasState(sender.job(ids.first), TransferJobState::COMPLETED) &&
                       hasState(receiver.job(ids.second), TransferJobState::COMPLETED);
            })) << both(*this, ids, TransferJobState::COMPLETED);
            continue;
        }
        ::testing::internal::CaptureStdout();
        receiver.controller->resume(ids.second);
        const bool refused = receiver.waitFor([&](const auto& s) { return s.error == row.refusal; });
        const auto lines = splitLines(::testing::internal::GetCapturedStdout());
        ASSERT_TRUE(refused) << both(*this, ids, TransferJobState::PAUSED);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "TANDREL_GENERAL_ERROR detail=TransferResumeRejected"), 1);
        EXPECT_EQ(sender.job(ids.first)->state(), TransferJobState::PAUSED);
        sender.controller->cancel(ids.first);
        ASSERT_TRUE(
            sender.waitFor([&](const auto&) { return hasState(sender.job(ids.first), TransferJobState::CANCELLED); }));
    }
}

TEST_F(GeneralControl, EitherSideCancels) {
    for (const bool bySender : {true, false}) {
        SCOPED_TRACE(bySender ? "sender cancels" : "receiver cancels");
        const auto ids = heldSend();
        if (bySender) {
            sender.controller->cancel(ids.first);
            ASSERT_TRUE(sender.waitFor(
                [&](const auto&) { return hasState(sender.job(ids.first), TransferJobState::CANCELLED); }));
            sender.reader->release();
            ASSERT_TRUE(both(*this, ids, TransferJobState::CANCELLED));
        } else {
            // The sender learns of the receiver's cancel once its held entry goes on: from the
            // notice, or, when its next write meets the closed session first, from the refused
            // resume that follows. Either way the send ends without completing.
            receiver.controller->cancel(ids.second);
            ASSERT_TRUE(receiver.waitFor(
                [&](const auto&) { return hasState(receiver.job(ids.second), TransferJobState::CANCELLED); }));
            sender.reader->release();
            ASSERT_TRUE(pumpUntil([&] {
                sender.clock->advance(250);
                const auto job = sender.job(ids.first);
                return job && job->terminal();
            })) << both(*this, ids, TransferJobState::CANCELLED);
            EXPECT_NE(sender.job(ids.first)->state(), TransferJobState::COMPLETED);
        }
    }
}

// Going away without a lease keeps what was verified: the next start sends only the rest.
TEST_F(GeneralControl, BackgroundWithoutLeaseCheckpointsAndTheNextStartResumes) {
    const auto published = receiver.discovery->published().value();
    sender.discovery->sees(device::DiscoveredDevice("mdns:" + published.identityHint(), published,
                                                    {device::DeviceEndpoint("127.0.0.1", published.port())}));
    const auto ids = heldSend();
    sender.controller->background();
    ASSERT_TRUE(sender.waitFor(
        [&](const auto& s) { return !s.ready && hasState(sender.job(ids.first), TransferJobState::PAUSED); }));
    EXPECT_EQ(sender.job(ids.first)->pauseReason(), transfer::TransferPauseReason::BACKGROUND);
    EXPECT_EQ(sender.discovery->published(), std::nullopt);

    sender.reader->release();
    ASSERT_TRUE(
        receiver.waitFor([&](const auto&) { return hasState(receiver.job(ids.second), TransferJobState::PAUSED); }));
    // The entry verified before the break stays as it was received.
    const auto before = inodesBelow(receiver.receiveFolder());
    ASSERT_EQ(before.size(), 1U);
    ASSERT_TRUE(sender.started());
    ASSERT_TRUE(both(*this, ids, TransferJobState::COMPLETED));
    const auto after = inodesBelow(receiver.receiveFolder());
    EXPECT_EQ(after.size(), 2U);
    EXPECT_EQ(after.at(before.begin()->first), before.begin()->second);
}

// A transfer the user started keeps its lease in the background; the rest waits, and once it has
// completed the stack is checkpointed and stopped.
TEST_F(GeneralControl, LeasedTransferContinuesInTheBackground) {
    leases->grant = true;
    const auto ids = heldSend();
    ASSERT_TRUE(pumpUntil([&] { return leases->begun == std::vector<std::string>{ids.first}; }));
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    sender.controller->background();
    const bool stopped = pumpUntil([&] { return !sender.discovery->published(); });
    // The line follows the stop of discovery on the main loop.
    settle();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(stopped);
    EXPECT_NE(log.find("TANDREL_BACKGROUND_CONTINUE"), std::string::npos) << log;
    EXPECT_EQ(out.find("TANDREL_BACKGROUND_CONTINUE"), std::string::npos) << out;
    EXPECT_TRUE(sender.state().ready);

    sender.reader->release();
    ASSERT_TRUE(both(*this, ids, TransferJobState::COMPLETED));
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return !s.ready; }));
    EXPECT_EQ(leases->lease->finished, true);
    EXPECT_GT(leases->lease->progressed, 0);
    sender.controller->activate();
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.ready; }));
}

// The user ending the lease's task pauses its transfer for good; the stack stays up in front.
TEST_F(GeneralControl, LeaseEndedByTheUserPausesItsTransfer) {
    leases->grant = true;
    const auto ids = heldSend();
    ASSERT_TRUE(pumpUntil([&] { return leases->begun == std::vector<std::string>{ids.first}; }));
    leases->expire(true);
    ASSERT_TRUE(sender.waitFor([&](const auto&) { return hasState(sender.job(ids.first), TransferJobState::PAUSED); }));
    EXPECT_EQ(sender.job(ids.first)->pauseReason(), transfer::TransferPauseReason::USER);
    ASSERT_TRUE(pumpUntil([&] { return leases->lease->finished.has_value(); }));
    EXPECT_EQ(leases->lease->finished, false);
    EXPECT_TRUE(sender.state().ready);
    sender.reader->release();
}

// A connection that breaks in the middle of a transfer comes back by itself.
TEST_F(GeneralControl, LostConnectionResumesByItself) {
    TcpRelay relay(receiver.port());
    ASSERT_NO_FATAL_FAILURE(pairThrough(relay));
    std::string receiveId;
    ASSERT_NO_FATAL_FAILURE(heldSendToTheChosenDevice(receiveId));
    const std::pair<std::string, std::string> ids{receiveId.substr(receiveId.rfind(':') + 1), receiveId};

    relay.cut();
    sender.reader->release();
    // The automatic retry waits on the stack's clock.
    ASSERT_TRUE(pumpUntil([&] {
        sender.clock->advance(250);
        return hasState(sender.job(ids.first), TransferJobState::COMPLETED) &&
               hasState(receiver.job(ids.second), TransferJobState::COMPLETED);
    })) << both(*this, ids, TransferJobState::COMPLETED);
}

// A peer gone for longer than the quick retries is tried again as soon as a sign says it may be
// back: the network returns (discovery leaves NETWORK_UNAVAILABLE), or its device shows up in
// discovery again. The stack's clock does not move for it.
TEST_F(GeneralControl, ACutOffSendGoesOnOnceASignSaysItsPeerIsBack) {
    TcpRelay relay(receiver.port());
    const auto published = receiver.discovery->published().value();
    const std::string viaRelay = linkThrough(relay, published);
    struct Row {
        const char* name;
        // What the sender's discovery shows while the peer is gone, and then once it is back.
        std::function<void()> gone;
        std::function<void()> back;
    };
    const Row rows[] = {
        // First, while discovery lists no device at all: the network's return is the only sign.
        {"the network returns",
         [&] { sender.discovery->set(device::DiscoveryState(device::DiscoveryStatus::NETWORK_UNAVAILABLE)); },
         [&] { sender.discovery->set(device::DiscoveryState(device::DiscoveryStatus::SEARCHING)); }},
        {"its device reappears in discovery", [] {},
         [&] {
             sender.discovery->sees(device::DiscoveredDevice("mdns:" + published.identityHint(), published,
                                                             {device::DeviceEndpoint("127.0.0.1", relay.port)}));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(selectTwoFiles());
        if (sender.state().peers.empty()) {
            sendAndPair(viaRelay);
        } else {
            sender.controller->connect(viaRelay);
            ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.canSend(); }));
            sender.controller->send();
            ASSERT_TRUE(receiver.waitFor([](const auto& s) { return s.incoming.has_value(); }));
        }
        const std::string receiveId = receiver.state().incoming->jobId;
        const std::pair<std::string, std::string> ids{receiveId.substr(receiveId.rfind(':') + 1), receiveId};
        ASSERT_TRUE(acceptHeld(receiveId));

        // Gone: the connection drops and nothing answers at the address; the quick retries find nobody.
        row.gone();
        relay.refusing = true;
        relay.cut();
        sender.reader->release();
        for (std::int64_t advanced = 0; advanced < 3'000; advanced += 250) {
            ASSERT_TRUE(pumpUntil([&] { return hasState(sender.job(ids.first), TransferJobState::PAUSED); }));
            ASSERT_TRUE(sender.clock->awaitWaiters(1));
            sender.clock->advance(250);
        }
        ASSERT_TRUE(pumpUntil([&] { return hasState(sender.job(ids.first), TransferJobState::PAUSED); }));
        ASSERT_TRUE(sender.clock->awaitWaiters(1));

        relay.refusing = false;
        row.back();
        ASSERT_TRUE(pumpUntil([&] {
            return hasState(sender.job(ids.first), TransferJobState::COMPLETED) &&
                   hasState(receiver.job(ids.second), TransferJobState::COMPLETED);
        })) << both(*this, ids, TransferJobState::COMPLETED);
    }
}

// A failing step of the teardown is reported and the later steps still release the stack.
TEST(GeneralLifecycle, TeardownGoesOnPastAFailedStep) {
    tandrel::testing::TemporaryHome home;
    GeneralStack stack("Tek");
    ASSERT_TRUE(stack.started());
    const std::int32_t port = stack.port();
    stack.discovery->failStop = true;
    ::testing::internal::CaptureStdout();
    stack.controller->background();
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return !s.ready && s.error; }));
    settle();
    const auto lines = splitLines(::testing::internal::GetCapturedStdout());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "TANDREL_GENERAL_ERROR detail=StateError"), 1);
    // The listener is gone: its port can be bound again.
    EXPECT_NO_THROW(session::TcpListener::bind("127.0.0.1", port));
    ASSERT_TRUE(stack.started());
    EXPECT_EQ(stack.port(), port);
}

// Without a DNS-SD daemon the stack still starts and says so in its discovery state; the activation's
// refresh starts discovery again instead of updating one that never ran, and reports no failure.
TEST(GeneralLifecycle, AFailedDiscoveryIsStartedAgainByTheRefreshWithoutAnError) {
    tandrel::testing::TemporaryHome home;
    GeneralStack stack("Tek");
    stack.discovery->failStarts = true;
    ASSERT_TRUE(stack.started());
    EXPECT_EQ(stack.state().discovery.status(), device::DiscoveryStatus::FAILED);
    ::testing::internal::CaptureStdout();
    stack.controller->activate();
    ASSERT_TRUE(pumpUntil([&] { return stack.discovery->starts.load() == 2; }));
    settle();
    const auto lines = splitLines(::testing::internal::GetCapturedStdout());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("TANDREL_GENERAL_ERROR"); }),
              0);
    EXPECT_FALSE(stack.state().error);
    EXPECT_TRUE(stack.state().ready);

    // Once the daemon is there, the next refresh finds the network.
    stack.discovery->failStarts = false;
    stack.controller->start();
    ASSERT_TRUE(
        stack.waitFor([](const auto& s) { return s.discovery.status() == device::DiscoveryStatus::SEARCHING; }));
}

// While protected data is away nothing starts; it comes back at once only when the app is active.
TEST(GeneralLifecycle, ProtectedDataStopsAndBlocksTheStack) {
    tandrel::testing::TemporaryHome home;
    GeneralStack stack("Tek");
    ASSERT_TRUE(stack.started());
    stack.controller->protectedDataUnavailable();
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return !s.ready; }));
    stack.controller->activate();
    settle();
    EXPECT_FALSE(stack.state().ready);
    stack.controller->protectedDataAvailable(false);
    settle();
    EXPECT_FALSE(stack.state().ready);
    stack.controller->activate();
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.ready; }));
    stack.controller->protectedDataUnavailable();
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return !s.ready; }));
    stack.controller->protectedDataAvailable(true);
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.ready; }));
}

} // namespace
} // namespace tandrel::ios::testing
