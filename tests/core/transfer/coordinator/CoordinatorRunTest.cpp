#include "CoordinatorFixture.h"

#include "core/session/SecuredLink.h"

#include "runtime/OneShot.h"
#include "session/PairingVerificationFailed.h"
#include "session/TransportException.h"
#include "wire/TransferRejected.h"
#include "wire/TransferRequest.h"

#include <future>

namespace tandrel::transfer::test {
namespace {

using State = TransferJobState;
using session::PairingVerificationFailure;

class CoordinatorRunTest : public CoordinatorFixture {
protected:
    std::size_t opens() { return connections->opened().size(); }
    // Whether opens reach `count`, waiting as long as a loaded or sanitized run may need.
    bool opensReach(std::size_t count) {
        return eventually([&] { return opens() >= count; });
    }
    // Whether opens stay below `count` for a short real-time while: that none follows yet.
    bool opensStayBelow(std::size_t count) {
        return !eventually([&] { return opens() >= count; }, std::chrono::milliseconds(300));
    }

    // A send to a trusted peer whose every connection fails for the network, once paused after
    // its first try; its id, or none when it never paused.
    std::string pausedSendToNobody() {
        trust(7);
        connections->setOpen(failingOpen<session::EndOfStream>(0));
        auto& started = start();
        const auto selected = selection(*content, {4});
        const auto id = selected.manifest().transferId();
        started.enqueue(selected, nearby(7), "Telefon");
        return awaitJob(started, id, pausedFor(TransferPauseReason::NETWORK)) ? id : std::string();
    }
};

TEST_F(CoordinatorRunTest, EachFailureOfARunEndsItsJobAsMapped) {
    trust(7);
    auto& coordinator = start();
    std::vector<session::testing::SessionPair> links;
    struct Row {
        std::string name;
        std::function<void()> script;
        bool draft;
        State state;
        std::optional<TransferFailure> failure;
        std::optional<TransferPauseReason> pause;
        // First connections the run tries.
        std::size_t pairs;
    };
    const auto openFails = [&](FakeConnections::Open open) { return [this, open] { connections->setOpen(open); }; };
    const auto pairThrows = [&](auto failure) {
        return [this, failure] {
            connections->setPair([failure](const device::ConnectionTarget&, const session::CodeComparison&,
                                           std::stop_token) -> store::Peer { throw failure; });
        };
    };
    const auto pairFails = [&](PairingVerificationFailure reason) {
        return pairThrows(session::PairingVerificationFailed(reason));
    };
    const std::vector<Row> rows{
        {"identity changed", openFails(failingOpen<session::DeviceIdentityChanged>()), false, State::FAILED,
         TransferFailure::IDENTITY_MISMATCH, std::nullopt, 0},
        {"key refused, then the new pairing's code rejected",
         [&] {
             openFails(failingOpen<session::HandshakeRejected>())();
             pairFails(PairingVerificationFailure::REMOTE_REJECTED)();
         },
         false, State::FAILED, TransferFailure::IDENTITY_MISMATCH, std::nullopt, 1},
        {"device too old", openFails(failingOpen<session::DeviceUpdateRequired>()), false, State::FAILED,
         TransferFailure::PROTOCOL_ERROR, std::nullopt, 0},
        {"session of version 1", openFails([&](const store::Peer&, const device::ConnectionTarget&, std::stop_token) {
             links.push_back(session::testing::sessionPair(session::SessionConfig(), session::SessionConfig(), 1));
             return std::move(links.back().initiator);
         }),
         false, State::FAILED, TransferFailure::PROTOCOL_ERROR, std::nullopt, 0},
        {"not discovered and no last address", openFails(failingOpen<session::DeviceUnavailable>()), false,
         State::PAUSED, std::nullopt, TransferPauseReason::NETWORK, 0},
        {"code not confirmed in time", pairFails(PairingVerificationFailure::TIMED_OUT), true, State::FAILED,
         TransferFailure::TIMED_OUT, std::nullopt, 1},
        {"code rejected by the peer's user", pairFails(PairingVerificationFailure::REMOTE_REJECTED), true,
         State::FAILED, TransferFailure::IDENTITY_MISMATCH, std::nullopt, 1},
        {"nothing answers at the typed address", pairThrows(session::ConnectFailed("TCP connect failed (errno 111)")),
         true, State::FAILED, TransferFailure::UNREACHABLE, std::nullopt, 1},
        {"the typed address declines a first connection", pairThrows(session::HandshakeRejected()), true, State::FAILED,
         TransferFailure::RECEIVING_DISABLED, std::nullopt, 1},
        // The pairing reached the device, so a connection that then fails is a lost one.
        {"the typed address paired, then its session could not connect",
         [&] {
             connections->setPair([this](const device::ConnectionTarget&, const session::CodeComparison&,
                                         std::stop_token) { return trust(9, "192.0.2.1", 4000); });
             openFails(failingOpen<session::ConnectFailed>("TCP connect failed (errno 111)"))();
         },
         true, State::PAUSED, std::nullopt, TransferPauseReason::NETWORK, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.script();
        const std::size_t pairsBefore = connections->paired().size();
        const auto selected = selection(*content, {16});
        const auto id = selected.manifest().transferId();
        if (row.draft) {
            coordinator.enqueue(selected, device::ConnectionTarget::Direct(device::DeviceEndpoint("192.0.2.1", 4000)),
                                "Masaüstü");
        } else {
            coordinator.enqueue(selected, nearby(7), "Telefon");
        }
        const auto ended = awaitJob(
            coordinator, id, [](const TransferJob& job) { return job.terminal() || job.state() == State::PAUSED; });
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->state(), row.state);
        EXPECT_EQ(ended->failure(), row.failure);
        EXPECT_EQ(ended->pauseReason(), row.pause);
        EXPECT_EQ(connections->paired().size() - pairsBefore, row.pairs);
        if (!row.draft) {
            const auto stored = row.failure ? std::optional<std::string>(nameOf(*row.failure)) : std::nullopt;
            EXPECT_EQ(this->row(id, 7)->failure, stored);
        }
    }
}

TEST_F(CoordinatorRunTest, UnreadableContentFailsBeforeAnyConnection) {
    trust(7);
    auto& coordinator = start();
    struct Row {
        std::string name;
        std::vector<std::optional<ContentAccessFailure>> items; // none: the item can be read
        TransferFailure expected;
    };
    const std::vector<Row> rows{
        {"one item changed among revoked ones",
         {ContentAccessFailure::ACCESS_REVOKED, ContentAccessFailure::SOURCE_CHANGED},
         TransferFailure::SOURCE_CHANGED},
        {"items gone or revoked",
         {ContentAccessFailure::UNAVAILABLE, std::nullopt, ContentAccessFailure::IO_ERROR},
         TransferFailure::ACCESS_REVOKED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto selected = selection(*content, std::vector<std::size_t>(row.items.size(), 8));
        const auto& manifest = selected.manifest();
        std::vector<UnavailableContent> expected;
        for (std::size_t i = 0; i < row.items.size(); ++i) {
            if (row.items[i]) {
                const auto& entry = manifest.entries()[i];
                content->put(selected.sources().at(entry.id()).token(),
                             MemoryContent::Item(pattern(8, 1), std::nullopt, *row.items[i]));
                expected.emplace_back(entry.relativePath(), *row.items[i]);
            }
        }
        coordinator.enqueue(selected, nearby(7), "Telefon");
        const auto failed = awaitJob(coordinator, manifest.transferId(), inState(State::FAILED));
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->failure(), row.expected);
        EXPECT_EQ(coordinator.unavailableContent().value().at(manifest.transferId()), expected);
    }
    EXPECT_TRUE(connections->opened().empty());
}

TEST_F(CoordinatorRunTest, APeerForgottenAfterQueueingFailsTheRunWithoutTraffic) {
    trust(7);
    trust(8);
    auto& coordinator = start();
    const auto first = selection(*content, {4});
    coordinator.enqueue(first, nearby(7), "Telefon");
    ASSERT_TRUE(eventually([&] { return opens() == 1; }));
    const auto second = selection(*content, {4});
    coordinator.enqueue(second, nearby(8), "Tablet");
    me.store->forgetPeer(identity(8));

    // The first run hangs in opening; cancelling it lets the second one run, in queue order.
    coordinator.cancel(first.manifest().transferId());
    EXPECT_EQ(jobOf(coordinator, first.manifest().transferId()).state(), State::CANCELLED);
    const auto failed = awaitJob(coordinator, second.manifest().transferId(), inState(State::FAILED));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->failure(), TransferFailure::IDENTITY_MISMATCH);
    EXPECT_EQ(opens(), 1u);
}

TEST_F(CoordinatorRunTest, ALostConnectionIsRetriedAfter750And1500MillisecondsThenBackingOff) {
    const auto id = pausedSendToNobody();
    ASSERT_FALSE(id.empty());

    ASSERT_TRUE(clock->awaitWaiters(1));
    clock->advance(749);
    EXPECT_TRUE(opensStayBelow(2));
    clock->advance(1);
    ASSERT_TRUE(opensReach(2));
    ASSERT_TRUE(awaitJob(*coordinator, id, pausedFor(TransferPauseReason::NETWORK)));

    ASSERT_TRUE(clock->awaitWaiters(1));
    clock->advance(1'499);
    EXPECT_TRUE(opensStayBelow(3));
    clock->advance(1);
    ASSERT_TRUE(opensReach(3));
    ASSERT_TRUE(awaitJob(*coordinator, id, pausedFor(TransferPauseReason::NETWORK)));

    // Past the two quick retries the job is tried on, backing off: after 5 s, then after 10 s.
    ASSERT_TRUE(clock->awaitWaiters(1));
    clock->advance(4'999);
    EXPECT_TRUE(opensStayBelow(4));
    clock->advance(1);
    ASSERT_TRUE(opensReach(4));
    ASSERT_TRUE(awaitJob(*coordinator, id, pausedFor(TransferPauseReason::NETWORK)));
    ASSERT_TRUE(clock->awaitWaiters(1));
    clock->advance(9'999);
    EXPECT_TRUE(opensStayBelow(5));
    clock->advance(1);
    ASSERT_TRUE(opensReach(5));
    ASSERT_TRUE(awaitJob(*coordinator, id, pausedFor(TransferPauseReason::NETWORK)));

    // The user's resume starts the quick retries' count again; the 20 s wait goes on beside it.
    ASSERT_TRUE(clock->awaitWaiters(1));
    coordinator->resume(id);
    ASSERT_TRUE(opensReach(6));
    ASSERT_TRUE(clock->awaitWaiters(2));
    clock->advance(750);
    EXPECT_TRUE(opensReach(7));
}

TEST_F(CoordinatorRunTest, APeerSeenAgainWhileATryIsUnderWayIsTriedAgainAtOnceWhenThatTryFails) {
    const auto id = pausedSendToNobody();
    ASSERT_FALSE(id.empty());
    // The two quick retries find nobody.
    ASSERT_TRUE(clock->awaitWaiters(1));
    clock->advance(750);
    ASSERT_TRUE(opensReach(2));
    ASSERT_TRUE(clock->awaitWaiters(1));
    clock->advance(1'500);
    ASSERT_TRUE(opensReach(3));

    // The first backed-off try hangs until the test lets it fail (the try shares the gate: it
    // may outlive this body when a check below fails).
    const auto failing = std::make_shared<runtime::OneShot<void>>();
    connections->setOpen([failing](const store::Peer&, const device::ConnectionTarget&,
                                   std::stop_token stop) -> std::unique_ptr<session::SecureSession> {
        failing->wait(std::move(stop));
        throw session::EndOfStream(0);
    });
    ASSERT_TRUE(clock->awaitWaiters(1));
    clock->advance(5'000);
    ASSERT_TRUE(opensReach(4));

    // Its device shows up again while that try is under way; then the try fails.
    coordinator->peerReachable(device::DiscoveryTxt::identityHint(identity(7)));
    connections->setOpen(failingOpen<session::EndOfStream>(0));
    failing->complete();
    // The sign is not lost with the try: the next one follows without the clock moving.
    EXPECT_TRUE(opensReach(5));
}

TEST_F(CoordinatorRunTest, APauseOrACloseDuringTheRetryWaitKeepsTheJobPaused) {
    trust(7);
    connections->setOpen(failingOpen<session::TransportException>("connection reset"));
    auto& coordinator = start();
    const auto paused = selection(*content, {4});
    coordinator.enqueue(paused, nearby(7), "Telefon");
    ASSERT_TRUE(awaitJob(coordinator, paused.manifest().transferId(), pausedFor(TransferPauseReason::NETWORK)));
    ASSERT_TRUE(clock->awaitWaiters(1));
    coordinator.pause(paused.manifest().transferId());
    clock->advance(750);
    EXPECT_TRUE(opensStayBelow(2));
    EXPECT_EQ(jobOf(coordinator, paused.manifest().transferId()).pauseReason(), TransferPauseReason::USER);

    const auto closed = selection(*content, {4});
    coordinator.enqueue(closed, nearby(7), "Telefon");
    ASSERT_TRUE(awaitJob(coordinator, closed.manifest().transferId(), pausedFor(TransferPauseReason::NETWORK)));
    ASSERT_TRUE(clock->awaitWaiters(1));
    coordinator.close();
    clock->advance(750);
    EXPECT_TRUE(opensStayBelow(3));
    EXPECT_EQ(row(closed.manifest().transferId(), 7)->pause_reason, "NETWORK");
}

// Past the quick retries the job waits longer for each try; its user's pause during such a wait
// stands: neither the wait's end nor a sign that its peer is back tries the job again.
TEST_F(CoordinatorRunTest, APauseDuringTheBackedOffWaitStandsAgainstItsEndAndSignsOfThePeer) {
    trust(7);
    connections->setOpen(failingOpen<session::EndOfStream>(0));
    auto& coordinator = start();
    struct Row {
        std::string name;
        std::function<void()> sign; // what comes before the wait runs out
    };
    const std::vector<Row> rows{
        {"the wait runs out", [] {}},
        {"its device is seen again",
         [&] { coordinator.peerReachable(device::DiscoveryTxt::identityHint(identity(7))); }},
        {"the network returns", [&] { coordinator.peerReachable(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto selected = selection(*content, {4});
        const auto id = selected.manifest().transferId();
        const auto before = opens();
        coordinator.enqueue(selected, nearby(7), "Telefon");
        ASSERT_TRUE(opensReach(before + 1));
        ASSERT_TRUE(awaitJob(coordinator, id, pausedFor(TransferPauseReason::NETWORK)));
        // The two quick retries find nobody either.
        std::size_t tried = before + 1;
        for (const std::int64_t delay : {750, 1'500}) {
            ASSERT_TRUE(clock->awaitWaiters(1));
            clock->advance(delay);
            ASSERT_TRUE(opensReach(++tried));
            ASSERT_TRUE(awaitJob(coordinator, id, pausedFor(TransferPauseReason::NETWORK)));
        }

        // In the backed-off wait, its user pauses it.
        ASSERT_TRUE(clock->awaitWaiters(1));
        coordinator.pause(id);
        row.sign();
        clock->advance(DefaultTransferCoordinator::kReconnectMaxMs);
        EXPECT_TRUE(opensStayBelow(tried + 1));
        EXPECT_EQ(jobOf(coordinator, id).pauseReason(), TransferPauseReason::USER);
    }
}

// A receiver that approved the transfer before and is busy now only delays it: the job pauses for
// NETWORK and is retried. A user's pause that lands while that answer comes in stands.
TEST_F(CoordinatorRunTest, ABusyAnswerPausesForNetworkOnlyAJobStillWaitingForIt) {
    struct Row {
        std::string name;
        bool pausedMeanwhile;
        TransferPauseReason reason;
        bool retried;
    };
    const std::vector<Row> rows{
        {"waiting for the answer", false, TransferPauseReason::NETWORK, true},
        {"paused by its user meanwhile", true, TransferPauseReason::USER, false},
    };
    const auto peer = trust(7);
    ScriptedPeer scripted;
    connections->setOpen(scripted.opener(*me.store, peer));
    auto& coordinator = start();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto selected = selection(*content, {4});
        const auto id = selected.manifest().transferId();
        coordinator.enqueue(selected, nearby(7), "Telefon");
        me.store->transfers().approve(this->row(id, 7)->id,
                                      EarlierApproval(identity(7), TransferDirection::SEND, peer.trust_epoch));
        const auto farEnd = scripted.next();
        ASSERT_TRUE(farEnd);
        ASSERT_TRUE(std::dynamic_pointer_cast<const wire::TransferRequest>(farEnd->receive()));
        const auto opened = opens();

        // The pause is stored and shown; it stops the run only once its subscriber lets it.
        runtime::OneShot<void> shown;
        runtime::OneShot<void> letGo;
        const auto watch = coordinator.jobs().subscribe([&](const TransferJobList& list) {
            const auto* job = list.find(id);
            if (job != nullptr && job->pauseReason() == TransferPauseReason::USER && shown.complete()) {
                letGo.wait({});
            }
        });
        std::future<void> pausing;
        if (row.pausedMeanwhile) {
            pausing = std::async(std::launch::async, [&] { coordinator.pause(id); });
            shown.wait({});
        }
        farEnd->send(wire::TransferRejected(wire::TransferBinding::of(selected.manifest()), TransferRejection::BUSY));
        ASSERT_TRUE(ScriptedPeer::awaitClosed(*farEnd));
        letGo.complete();
        if (pausing.valid()) {
            pausing.get();
        }

        ASSERT_TRUE(awaitJob(coordinator, id, pausedFor(row.reason)));
        EXPECT_EQ(this->row(id, 7)->pause_reason, nameOf(row.reason));
        if (row.retried) {
            ASSERT_TRUE(clock->awaitWaiters(1));
            clock->advance(750);
            EXPECT_TRUE(opensReach(opened + 1));
            // Kept open until the cancel, so the retried run ends by it and by nothing else.
            const auto retriedEnd = scripted.next();
            ASSERT_TRUE(retriedEnd);
            coordinator.cancel(id);
        } else {
            EXPECT_FALSE(clock->awaitWaiters(1, std::chrono::milliseconds(300)));
            EXPECT_EQ(jobOf(coordinator, id).pauseReason(), TransferPauseReason::USER);
        }
    }
}

// A stored address is only a fallback: one that no endpoint takes neither stops the stored jobs
// from reloading nor a resume from trying the peer where it is discovered.
TEST_F(CoordinatorRunTest, AStoredAddressTheEndpointRefusesIsSkipped) {
    struct Row {
        std::string name;
        std::string host;
        std::int32_t port;
    };
    const std::vector<Row> rows{
        {"port 0", "192.0.2.7", 0},
        {"port beyond 65535", "192.0.2.7", 70'000},
        {"a host with a space", "192.0.2.7 x", 4007},
    };
    start();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        trust(7, row.host, row.port);
        const auto selected = selection(*content, {4});
        const auto id = selected.manifest().transferId();
        // Counted before the enqueue, whose open may come at once.
        const auto before = opens();
        coordinator->enqueue(selected, nearby(7), "Telefon");
        ASSERT_TRUE(eventually([&] { return opens() == before + 1; }));

        auto& reloaded = restart();
        EXPECT_EQ(jobOf(reloaded, id).pauseReason(), TransferPauseReason::PROCESS_RESTART);
        connections->setOpen(failingOpen<session::DeviceUnavailable>());
        reloaded.resume(id);
        ASSERT_TRUE(awaitJob(reloaded, id, pausedFor(TransferPauseReason::NETWORK)));
        // Only the discovery target was tried.
        EXPECT_EQ(opens(), before + 2);
        connections->setOpen(nullptr);
    }
}

TEST_F(CoordinatorRunTest, AnUndiscoveredPeerIsReachedAtItsLastAddress) {
    trust(7, "192.0.2.7", 4007);
    auto& coordinator = start();
    const auto selected = selection(*content, {4});
    const auto id = selected.manifest().transferId();
    coordinator.enqueue(selected, nearby(7), "Telefon");
    ASSERT_TRUE(eventually([&] { return opens() == 1; }));

    // The last address comes with the jobs reloaded after a restart.
    auto& reloaded = restart();
    EXPECT_EQ(jobOf(reloaded, id).pauseReason(), TransferPauseReason::PROCESS_RESTART);
    connections->setOpen([](const store::Peer&, const device::ConnectionTarget& target,
                            std::stop_token) -> std::unique_ptr<session::SecureSession> {
        if (target.as<device::ConnectionTarget::Nearby>() != nullptr) {
            throw session::DeviceUnavailable();
        }
        throw session::EndOfStream(0);
    });
    reloaded.resume(id);
    ASSERT_TRUE(awaitJob(reloaded, id, pausedFor(TransferPauseReason::NETWORK)));
    const auto targets = connections->opened();
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[1], nearby(7));
    EXPECT_EQ(targets[2], device::ConnectionTarget(
                              device::ConnectionTarget::Direct(device::DeviceEndpoint("192.0.2.7", 4007), "Telefon",
                                                               device::DiscoveryTxt::identityHint(identity(7)))));
}

} // namespace
} // namespace tandrel::transfer::test
