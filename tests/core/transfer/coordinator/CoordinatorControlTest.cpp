#include "CoordinatorFixture.h"

#include "core/store/StoreTestSupport.h"

#include "crypto/X25519.h"
#include "runtime/CancelledError.h"
#include "runtime/Text.h"
#include "session/PairingVerificationFailed.h"
#include "session/TransportException.h"
#include "transfer/stream/TransferResumeRejected.h"
#include "wire/TransferRejected.h"
#include "wire/TransferRequest.h"

#include <future>

namespace tandrel::transfer::test {
namespace {

using State = TransferJobState;

class CoordinatorControlTest : public CoordinatorFixture {
protected:
    // Counts the job lists published from now on.
    struct Publications {
        explicit Publications(DefaultTransferCoordinator& coordinator)
            : watch(coordinator.jobs().subscribe([this](const TransferJobList&) { ++count; })) {}
        std::atomic<int> count{-1}; // the current value is delivered first
        runtime::Subscription watch;
    };

    static void expectResumeRejected(DefaultTransferCoordinator& coordinator, const std::string& id,
                                     TransferRejection reason) {
        try {
            coordinator.resume(id);
            ADD_FAILURE() << "nothing thrown";
        } catch (const TransferResumeRejected& refused) {
            EXPECT_EQ(refused.reason(), reason);
        }
    }

    session::PairingChallenge challenge() { return session::PairingChallenge("ABCD-EFGH-JKLM-NPQR", identity(9)); }

    // A paused receive from peer 7, as the store holds it after an earlier run: approved in the
    // peer's current trust epoch, or in an earlier one.
    std::string storedReceive(TransferPauseReason reason, bool currentTrust = true) {
        const auto peer = trust(7);
        const auto selected = selection(*content, {8});
        const auto row = me.store->transfers().begin(selected.manifest(), identity(7), TransferDirection::RECEIVE,
                                                     std::string("/memory"));
        me.store->transfers().approve(row.id, EarlierApproval(identity(7), TransferDirection::RECEIVE,
                                                              peer.trust_epoch - (currentTrust ? 0 : 1)));
        me.store->transfers().state(row.id, State::PAUSED, reason);
        return TransferJob::incoming(selected.manifest(), identity(7)).id();
    }
};

TEST_F(CoordinatorControlTest, AfterARestartEveryInterruptedJobWaitsForTheUser) {
    trust(7);
    auto& coordinator = start();
    const auto connecting = selection(*content, {4});
    coordinator.enqueue(connecting, nearby(7), "Telefon");
    ASSERT_TRUE(eventually([&] { return connections->opened().size() == 1; }));
    const auto queued = selection(*content, {4});
    coordinator.enqueue(queued, device::ConnectionTarget::Direct(device::DeviceEndpoint("192.0.2.1", 4000)),
                        "Masaüstü");
    const auto paused = selection(*content, {4});
    coordinator.enqueue(paused, nearby(7), "Telefon");
    coordinator.pause(paused.manifest().transferId());
    const auto receiving = storedReceive(TransferPauseReason::NETWORK);

    auto& reloaded = restart();
    const auto list = reloaded.jobs().value();
    ASSERT_EQ(list.size(), 4u);
    for (const auto& id : {connecting.manifest().transferId(), queued.manifest().transferId(), receiving}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(list.find(id)->state(), State::PAUSED);
        EXPECT_EQ(list.find(id)->pauseReason(), TransferPauseReason::PROCESS_RESTART);
    }
    EXPECT_EQ(list.find(paused.manifest().transferId())->pauseReason(), TransferPauseReason::USER);
    EXPECT_EQ(me.store->transfers().drafts()[0].job().pauseReason(), TransferPauseReason::PROCESS_RESTART);

    // Nothing starts by itself: a wake-up from another job's enqueue finds no candidate but it.
    connections->setOpen(failingOpen<session::DeviceIdentityChanged>());
    const auto fresh = selection(*content, {4});
    reloaded.enqueue(fresh, nearby(7), "Telefon");
    ASSERT_TRUE(awaitJob(reloaded, fresh.manifest().transferId(), inState(State::FAILED)));
    EXPECT_EQ(connections->opened().size(), 2u);
    // The draft waited behind the first job, which hung in opening until the restart.
    EXPECT_TRUE(connections->paired().empty());
}

// A coordinator whose start-up failed stays unusable: every operation and close rethrow that
// failure, nothing is published and nothing is sent.
TEST_F(CoordinatorControlTest, AFailedStartUpIsRethrownByEveryOperationAndByClose) {
    // A stored send whose row the job model refuses: paused without a reason.
    store::testing::TempDir directory;
    const auto damaged = store::openStore(directory.path());
    damaged->upsertPeer(identity(7).staticPublic(), "Telefon");
    const auto selected = selection(*content, {4});
    const auto row = damaged->transfers().begin(selected.manifest(), identity(7), TransferDirection::SEND, std::nullopt,
                                                selected.sources());
    store::TandrelDb::driver(directory.path())
        ->execute(std::nullopt,
                  "UPDATE transfer_job SET state = 'PAUSED', pause_reason = NULL WHERE id = " + std::to_string(row.id),
                  {});

    DefaultTransferCoordinator failing(
        damaged, connections, content, [] { return std::string("/memory"); }, sinks.factory(), clock);
    const std::string reason = "stored pause reason does not match state";
    expectFailure<runtime::ArgumentError>([&] { failing.ready(); }, reason);
    expectFailure<runtime::ArgumentError>([&] { failing.ready(); }, reason);
    expectFailure<runtime::ArgumentError>([&] { failing.enqueue(selection(*content, {4}), nearby(7), "Telefon"); },
                                          reason);
    expectFailure<runtime::ArgumentError>([&] { failing.resume(selected.manifest().transferId()); }, reason);
    expectFailure<runtime::ArgumentError>([&] { failing.pause(selected.manifest().transferId()); }, reason);
    EXPECT_TRUE(failing.jobs().value().empty());
    EXPECT_TRUE(failing.receivingEnabled());
    expectFailure<runtime::ArgumentError>([&] { failing.close(); }, reason);
    expectFailure<runtime::ArgumentError>([&] { failing.close(); }, reason);
    EXPECT_TRUE(connections->opened().empty());
    damaged->close();
}

// One transfer at a time: a send queued while a receive holds the slot waits, and starts once
// the receive has ended.
TEST_F(CoordinatorControlTest, ASendWaitsWhileAReceiveHoldsTheSlot) {
    const auto peer = trust(7);
    auto& coordinator = start();
    const auto offered = selection(*content, {8});
    auto request = incoming(peer);
    request.farEnd->send(wire::TransferRequest(offered.manifest()));
    const auto receiveId = TransferJob::incoming(offered.manifest(), identity(7)).id();
    ASSERT_TRUE(awaitJob(coordinator, receiveId, inState(State::AWAITING_ACCEPTANCE)));

    const auto queued = selection(*content, {4});
    coordinator.enqueue(queued, nearby(7), "Telefon");
    EXPECT_FALSE(eventually([&] { return !connections->opened().empty(); }, std::chrono::milliseconds(300)));
    EXPECT_EQ(jobOf(coordinator, queued.manifest().transferId()).state(), State::QUEUED);

    coordinator.reject(receiveId);
    const auto answer = std::dynamic_pointer_cast<const wire::TransferRejected>(request.farEnd->receive());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->reason(), TransferRejection::DECLINED);
    request.served.get();
    EXPECT_EQ(jobOf(coordinator, receiveId).state(), State::REJECTED);
    ASSERT_TRUE(eventually([&] { return connections->opened().size() == 1; }));
    EXPECT_EQ(connections->opened()[0], nearby(7));
}

// The store's trust in a peer, whose checks the test can interrupt once: `interruption` runs in the
// next check after it is set, before the store's grant decides or just after the grant passed.
class InterruptedTrust final : public session::TrustBinding {
public:
    explicit InterruptedTrust(std::shared_ptr<session::TrustBinding> grant) : grant_(std::move(grant)) {}

    void check() override {
        std::function<void()> run;
        bool before = false;
        {
            std::lock_guard lock(mutex_);
            run = std::exchange(interruption_, nullptr);
            before = before_;
        }
        if (run && before) {
            run();
        }
        grant_->check();
        if (run && !before) {
            run();
        }
    }
    void close() override {
        grant_->close();
        released.complete();
    }
    bool withdrawn() const noexcept override { return grant_->withdrawn(); }
    device::DeviceIdentity identity() const override { return grant_->identity(); }
    std::int64_t epoch() const override { return grant_->epoch(); }

    void interrupt(bool beforeDecision, std::function<void()> interruption) {
        std::lock_guard lock(mutex_);
        before_ = beforeDecision;
        interruption_ = std::move(interruption);
    }

    // Completed once the session's end has released the grant.
    runtime::OneShot<void> released;

private:
    const std::shared_ptr<session::TrustBinding> grant_;
    std::mutex mutex_;
    std::function<void()> interruption_; // guarded by mutex_
    bool before_ = false;                // guarded by mutex_
};

// A sink that lets the test act just before its grant is checked, then does as its inner sink.
class CheckedSink final : public ForwardingSink {
public:
    CheckedSink(std::shared_ptr<TransferSink> inner, std::function<void()> beforeAuthorize)
        : ForwardingSink(std::move(inner)), beforeAuthorize_(std::move(beforeAuthorize)) {}

    void authorize(const ApprovedTransfer& approved, std::stop_token stop) override {
        beforeAuthorize_();
        ForwardingSink::authorize(approved, std::move(stop));
    }

private:
    const std::function<void()> beforeAuthorize_;
};

// A sender that leaves right after the receiver's yes ends the receive as a lost connection, paused
// to resume, whichever moment of the receiver's check of its grant the end meets: the store's
// grant refuses once the session's end has released it, and that refusal is no revoked trust. A
// sender forgotten at the same moment still fails the receive as an identity mismatch.
TEST_F(CoordinatorControlTest, ASenderThatLeavesRightAfterTheAcceptanceLeavesTheReceivePaused) {
    struct Row {
        std::string name;
        bool beforeDecision;
        // Acts inside the check; `farEnd` is the sender's session, `trust` the receiver's grant.
        std::function<void(session::SecureSession& farEnd, InterruptedTrust& trust)> act;
        State state;
        std::optional<TransferPauseReason> pauseReason;
        std::optional<TransferFailure> failure;
    };
    const auto leave = [](session::SecureSession& farEnd, InterruptedTrust& trust) {
        farEnd.close();
        // The receiver's read of the next message meets the end and ends its session.
        static runtime::SystemClock realTime;
        EXPECT_TRUE(trust.released.wait({}, runtime::Deadline::after(realTime, 10'000)));
    };
    const std::vector<Row> rows{
        {"the sender left while its grant decided", true, leave, State::PAUSED, TransferPauseReason::NETWORK, {}},
        {"the sender left just after its grant passed", false, leave, State::PAUSED, TransferPauseReason::NETWORK, {}},
        {"the sender was forgotten while its grant decided",
         true,
         [this](session::SecureSession&, InterruptedTrust&) { me.store->forgetPeer(identity(7)); },
         State::FAILED,
         {},
         TransferFailure::IDENTITY_MISMATCH},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto peer = trust(7);
        std::shared_ptr<InterruptedTrust> grant;
        std::unique_ptr<session::SecureSession>* farEnd = nullptr;
        coordinator = std::make_unique<DefaultTransferCoordinator>(
            me.store, connections, content, [] { return std::string("/memory"); },
            [&, made = sinks.factory()](const TransferManifest& manifest, const device::DeviceIdentity& sender,
                                        const std::string& destination) -> std::shared_ptr<TransferSink> {
                return std::make_shared<CheckedSink>(made(manifest, sender, destination), [&] {
                    grant->interrupt(row.beforeDecision, [&] { row.act(**farEnd, *grant); });
                });
            },
            clock);
        coordinator->ready();
        const auto offered = selection(*content, {8});
        auto request = incoming(peer, [&](std::function<void()> onRevoked) {
            grant = std::make_shared<InterruptedTrust>(session::storeTrust(*me.store, peer)(std::move(onRevoked)));
            return grant;
        });
        farEnd = &request.farEnd;
        request.farEnd->send(wire::TransferRequest(offered.manifest()));
        const auto id = TransferJob::incoming(offered.manifest(), identity(7)).id();
        ASSERT_TRUE(awaitJob(*coordinator, id, inState(State::AWAITING_ACCEPTANCE)));
        // The job shows before its prompt does, and a yes needs the prompt.
        ASSERT_TRUE(eventually([&] { return coordinator->incoming().value() != nullptr; }));
        coordinator->accept(id);

        EXPECT_EQ(request.served.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const auto ended = jobOf(*coordinator, id);
        EXPECT_EQ(ended.state(), row.state);
        EXPECT_EQ(ended.pauseReason(), row.pauseReason);
        EXPECT_EQ(ended.failure(), row.failure);
        coordinator->close();
        coordinator.reset();
        me.store->forgetPeer(identity(7));
    }
}

TEST_F(CoordinatorControlTest, PauseAndCancelFollowTheJobsState) {
    trust(7);
    auto& coordinator = start();
    const auto running = selection(*content, {4});
    const auto id = running.manifest().transferId();
    coordinator.enqueue(running, nearby(7), "Telefon");
    ASSERT_TRUE(awaitJob(coordinator, id, inState(State::AWAITING_ACCEPTANCE)));

    coordinator.pause(id);
    EXPECT_EQ(jobOf(coordinator, id).pauseReason(), TransferPauseReason::USER);
    coordinator.pauseForBackground(id);
    EXPECT_EQ(jobOf(coordinator, id).pauseReason(), TransferPauseReason::BACKGROUND);
    EXPECT_EQ(row(id, 7)->pause_reason, "BACKGROUND");
    coordinator.cancel(id);
    EXPECT_EQ(jobOf(coordinator, id).state(), State::CANCELLED);
    EXPECT_EQ(row(id, 7)->state, "CANCELLED");

    // A finished job takes no further stop, and nothing is published for it.
    Publications published(coordinator);
    coordinator.pause(id);
    coordinator.cancel(id);
    EXPECT_EQ(published.count, 0);
    expectFailure<runtime::ArgumentError>([&] { coordinator.pause("nope"); }, "unknown transfer job");
}

// A pause records its state, then stops the run; a resume in between must hold whatever way
// the stopped run ends, and the resumed job is sent again.
TEST_F(CoordinatorControlTest, AResumeWhileAPauseStopsTheRunIsNotUndoneByThatRun) {
    struct Row {
        std::string name;
        std::function<void()> end;
    };
    const std::vector<Row> rows{
        {"by its cancellation", [] { throw runtime::CancelledError(); }},
        {"by a lost connection", [] { throw session::EndOfStream(0); }},
    };
    trust(7);
    auto& coordinator = start();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto opens = std::make_shared<std::atomic<int>>(0);
        auto stopping = std::make_shared<runtime::OneShot<void>>();
        auto letGo = std::make_shared<runtime::OneShot<void>>();
        // The first run sees its cancellation, then ends only when the test lets it; later runs
        // wait for theirs.
        connections->setOpen(
            [opens, stopping, letGo, end = row.end](const store::Peer&, const device::ConnectionTarget&,
                                                    std::stop_token stop) -> std::unique_ptr<session::SecureSession> {
                runtime::OneShot<void> never;
                if (opens->fetch_add(1) == 0) {
                    try {
                        never.wait(stop);
                    } catch (const runtime::CancelledError&) {
                        stopping->complete();
                    }
                    letGo->wait({});
                    end();
                }
                never.wait(stop);
                throw runtime::CancelledError();
            });
        const auto selected = selection(*content, {4});
        const auto id = selected.manifest().transferId();
        coordinator.enqueue(selected, nearby(7), "Telefon");
        ASSERT_TRUE(eventually([&] { return *opens == 1; }));

        auto pausing = std::async(std::launch::async, [&] { coordinator.pause(id); });
        stopping->wait({});
        coordinator.resume(id);
        letGo->complete();
        pausing.get();
        ASSERT_NE(jobOf(coordinator, id).state(), State::PAUSED);
        ASSERT_TRUE(eventually([&] { return *opens == 2; }));
        // Opening again, past the peer's check.
        EXPECT_EQ(jobOf(coordinator, id).state(), State::AWAITING_ACCEPTANCE);
        EXPECT_EQ(this->row(id, 7)->state, "AWAITING_ACCEPTANCE");
        coordinator.cancel(id);
    }
}

TEST_F(CoordinatorControlTest, ResumeActsOnPausedJobsOnly) {
    const auto receiving = storedReceive(TransferPauseReason::NETWORK, false);
    auto& coordinator = start();
    const auto queued = selection(*content, {4});
    coordinator.enqueue(queued, nearby(7), "Telefon");
    ASSERT_TRUE(awaitJob(coordinator, queued.manifest().transferId(), inState(State::AWAITING_ACCEPTANCE)));

    Publications published(coordinator);
    coordinator.resume(queued.manifest().transferId());
    EXPECT_EQ(published.count, 0);

    coordinator.setReceivingEnabled(false);
    expectResumeRejected(coordinator, receiving, TransferRejection::RECEIVING_DISABLED);
    EXPECT_EQ(jobOf(coordinator, receiving).pauseReason(), TransferPauseReason::PROCESS_RESTART);
    EXPECT_EQ(published.count, 0);

    // Approved only while the peer was trusted before: the sender would refuse, so nobody is asked
    // and the job waits again.
    coordinator.setReceivingEnabled(true);
    ASSERT_TRUE(eventually([&] { return connections->opened().size() == 1; }));
    expectResumeRejected(coordinator, receiving, TransferRejection::DECLINED);
    EXPECT_EQ(jobOf(coordinator, receiving).pauseReason(), TransferPauseReason::NETWORK);
    EXPECT_EQ(connections->opened().size(), 1u);
}

TEST_F(CoordinatorControlTest, OneIdentityPromptAtATimeAnsweredByItsId) {
    auto& coordinator = start();
    auto first = std::async(std::launch::async, [&] { return coordinator.compareIncoming(challenge(), "Telefon"); });
    const auto shown = coordinator.verification().waitFor([](const auto& prompt) { return prompt != nullptr; }, {});
    ASSERT_TRUE(shown);
    const auto prompt = *shown;
    EXPECT_EQ(prompt->deviceName(), "Telefon");
    EXPECT_EQ(prompt->challenge(), challenge());
    ASSERT_EQ(prompt->id().size(), 5u + 32u);
    EXPECT_EQ(prompt->id().substr(0, 5), "pair:");
    EXPECT_TRUE(runtime::unhex(prompt->id().substr(5)));

    EXPECT_FALSE(coordinator.compareIncoming(challenge(), "Başka"));
    expectFailure<runtime::ArgumentError>([&] { coordinator.confirmIdentity("pair:other", true); },
                                          "identity prompt changed");
    coordinator.confirmIdentity(prompt->id(), true);
    EXPECT_TRUE(first.get());
    EXPECT_EQ(coordinator.verification().value(), nullptr);
    coordinator.confirmIdentity(prompt->id(), false); // no prompt: nothing happens

    // A new prompt gets a new id; closing withdraws it unanswered, so the peer never reads a no
    // that its user did not give.
    auto second = std::async(std::launch::async, [&] { return coordinator.compareIncoming(challenge(), "Telefon"); });
    const auto next = coordinator.verification().waitFor([](const auto& shown) { return shown != nullptr; }, {});
    EXPECT_NE((*next)->id(), prompt->id());
    coordinator.close();
    EXPECT_THROW(second.get(), runtime::CancelledError);
    EXPECT_EQ(coordinator.verification().value(), nullptr);
    EXPECT_FALSE(coordinator.compareIncoming(challenge(), "Telefon"));
}

TEST_F(CoordinatorControlTest, APairingSendAsksUnderItsJobIdAndARejectedCodeFailsIt) {
    auto& coordinator = start();
    connections->setPair([](const device::ConnectionTarget&, const session::CodeComparison& compare,
                            std::stop_token stop) -> store::Peer {
        if (!compare(session::PairingChallenge("ABCD-EFGH-JKLM-NPQR", identity(9)), stop)) {
            throw session::PairingVerificationFailed(session::PairingVerificationFailure::LOCAL_REJECTED);
        }
        throw session::EndOfStream(0);
    });
    const auto selected = selection(*content, {4});
    const auto id = selected.manifest().transferId();
    coordinator.enqueue(selected, device::ConnectionTarget::Direct(device::DeviceEndpoint("192.0.2.1", 4000)),
                        "Masaüstü");
    const auto shown = coordinator.verification().waitFor([](const auto& prompt) { return prompt != nullptr; }, {});
    EXPECT_EQ((*shown)->id(), id);
    EXPECT_EQ((*shown)->deviceName(), "Masaüstü");
    EXPECT_EQ(jobOf(coordinator, id).state(), State::AWAITING_VERIFICATION);
    EXPECT_EQ(me.store->transfers().drafts()[0].job().state(), State::AWAITING_VERIFICATION);

    // While it is open, a device pairing with this one is refused at once.
    EXPECT_FALSE(coordinator.compareIncoming(challenge(), "Telefon"));
    coordinator.confirmIdentity(id, false);
    const auto failed = awaitJob(coordinator, id, inState(State::FAILED));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->failure(), TransferFailure::IDENTITY_MISMATCH);
}

TEST_F(CoordinatorControlTest, ACheckpointWithoutApprovedTransfersClosesTheCoordinator) {
    trust(7);
    auto& coordinator = start();
    const auto queued = selection(*content, {4});
    coordinator.enqueue(queued, nearby(7), "Telefon");
    const auto snapshot = coordinator.checkpointForBackground();
    EXPECT_FALSE(snapshot.hasTransfers());
    EXPECT_TRUE(snapshot.peers().empty());
    EXPECT_EQ(snapshot.identity(), me.deviceIdentity());
    EXPECT_EQ(jobOf(coordinator, queued.manifest().transferId()).pauseReason(), TransferPauseReason::BACKGROUND);
    EXPECT_FALSE(coordinator.receivingEnabled());
    expectFailure<runtime::StateError>([&] { coordinator.checkpointForBackground(); },
                                       "transfer coordinator is closed");

    auto& next = restart();
    const BackgroundTransferSnapshot foreign(
        device::DeviceIdentity(crypto::X25519::keyPair().publicKey()),
        {BackgroundTransferPermission(queued.manifest().transferId(), identity(7),
                                      wire::TransferBinding::of(queued.manifest()), 1)});
    expectFailure<runtime::ArgumentError>([&] { next.resumeBackground(foreign); },
                                          "background snapshot belongs to another device");
    next.resumeBackground(snapshot);
    EXPECT_EQ(jobOf(next, queued.manifest().transferId()).pauseReason(), TransferPauseReason::PROCESS_RESTART);
}

} // namespace
} // namespace tandrel::transfer::test
