#include "CoordinatorFixture.h"

#include "runtime/TimeoutError.h"
#include "session/TransportException.h"
#include "transfer/stream/TransferResumeRejected.h"
#include "wire/TransferResumeReply.h"
#include "wire/TransferResumeRequest.h"

namespace tandrel::transfer::test {
namespace {

using State = TransferJobState;

// Waits for the call and checks the type of the failure it ended with.
void expectFailureType(std::future<void>& call, const std::string& type) {
    try {
        call.get();
        ADD_FAILURE() << "nothing thrown";
    } catch (...) {
        EXPECT_EQ(runtime::typeNameOf(std::current_exception()), type);
    }
}

class CoordinatorResumeTest : public CoordinatorFixture {
protected:
    void SetUp() override {
        peer = trust(7);
        // Sends to peer 7 lose their connection at once; those to peer 8 wait to be stopped.
        connections->setOpen([](const store::Peer&, const device::ConnectionTarget& target,
                                std::stop_token stop) -> std::unique_ptr<session::SecureSession> {
            if (target == nearby(8)) {
                runtime::OneShot<void> never;
                never.wait(std::move(stop));
            }
            throw session::EndOfStream(0);
        });
        start();
    }

    // A send to peer 7 paused for the network, approved by it in its current trust epoch unless
    // told otherwise.
    SelectedContent pausedSend(bool approved = true) {
        auto selected = selection(*content, {4});
        const auto id = selected.manifest().transferId();
        coordinator->enqueue(selected, nearby(7), "Telefon");
        EXPECT_TRUE(awaitJob(*coordinator, id, pausedFor(TransferPauseReason::NETWORK)));
        if (approved) {
            me.store->transfers().approve(row(id, 7)->id,
                                          EarlierApproval(identity(7), TransferDirection::SEND, peer.trust_epoch));
        }
        return selected;
    }

    store::Peer peer;
};

// The sender's side of a receiver's resume request: it goes on unasked only with a transfer the
// receiver approved in the peer's current trust epoch, that the network or the background
// paused, and only while no other transfer holds the slot.
TEST_F(CoordinatorResumeTest, AReceiversResumeRequestIsAnsweredByItsTable) {
    struct Ask {
        wire::TransferBinding binding;
        store::Peer from;
    };
    struct Row {
        std::string name;
        std::function<Ask()> setup;
        std::optional<TransferRejection> answer;
    };
    const auto of = [](const SelectedContent& selected) { return wire::TransferBinding::of(selected.manifest()); };
    // A job paused for the network, then `step` on its id; peer 7 asks for it.
    const auto pausedThen = [&](std::function<void(const std::string&)> step) {
        return [&, step] {
            const auto selected = pausedSend();
            step(selected.manifest().transferId());
            return Ask{of(selected), peer};
        };
    };
    const auto nothing = [](const std::string&) {};
    const std::vector<Row> rows{
        {"paused for the network", pausedThen(nothing), std::nullopt},
        {"paused for the background", pausedThen([&](const std::string& id) { coordinator->pauseForBackground(id); }),
         std::nullopt},
        {"unknown transfer",
         [&] {
             return Ask{of(selection(*content, {4})), peer};
         },
         TransferRejection::DECLINED},
        {"asked by another trusted device",
         [&] {
             return Ask{of(pausedSend()), trust(9)};
         },
         TransferRejection::DECLINED},
        {"another manifest under the same id",
         [&] {
             const auto selected = pausedSend();
             return Ask{of(selection(*content, {5}, selected.manifest().transferId())), peer};
         },
         TransferRejection::DECLINED},
        {"never approved",
         [&] {
             return Ask{of(pausedSend(false)), peer};
         },
         TransferRejection::DECLINED},
        {"approved before the peer was trusted again", pausedThen([&](const std::string&) {
             me.store->forgetPeer(identity(7));
             peer = trust(7);
         }),
         TransferRejection::DECLINED},
        {"paused by its user", pausedThen([&](const std::string& id) { coordinator->pause(id); }),
         TransferRejection::DECLINED},
        {"cancelled", pausedThen([&](const std::string& id) { coordinator->cancel(id); }), TransferRejection::DECLINED},
        {"another transfer holds the slot", pausedThen([&](const std::string&) {
             trust(8);
             const auto other = selection(*content, {4});
             coordinator->enqueue(other, nearby(8), "Tablet");
             EXPECT_TRUE(awaitJob(*coordinator, other.manifest().transferId(), inState(State::AWAITING_ACCEPTANCE)));
         }),
         TransferRejection::BUSY},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto ask = row.setup();
        const auto id = ask.binding.transferId();
        const auto asked = [&]() -> std::optional<TransferJob> {
            const auto list = coordinator->jobs().value();
            const auto* job = list.find(id);
            return job == nullptr ? std::nullopt : std::optional<TransferJob>(*job);
        };
        const auto before = asked();
        const auto opens = connections->opened().size();
        auto request = incoming(ask.from);
        request.farEnd->send(wire::TransferResumeRequest(ask.binding));
        const auto reply = std::dynamic_pointer_cast<const wire::TransferResumeReply>(request.farEnd->receive());
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->binding(), ask.binding);
        EXPECT_EQ(reply->rejection(), row.answer);
        if (row.answer) {
            // A refusal changes nothing.
            request.served.get();
            EXPECT_EQ(asked().has_value(), before.has_value());
            if (before) {
                EXPECT_TRUE(sameJob(*asked(), *before));
            }
        } else {
            // Granted: the job is sent again at once (and loses its connection again).
            EXPECT_TRUE(eventually([&] { return connections->opened().size() == opens + 1; }));
            EXPECT_EQ(connections->opened().back(), nearby(7));
            EXPECT_TRUE(awaitJob(*coordinator, id, pausedFor(TransferPauseReason::NETWORK)));
        }
    }
}

// After the background only what the checkpoint allowed goes on by itself: a job still paused,
// not by its user, for the same peer and manifest, approved in the trust epoch the checkpoint
// saw, which is still the peer's.
TEST_F(CoordinatorResumeTest, OnlyJobsTheCheckpointAllowsResumeAfterTheBackground) {
    using Step = std::function<void(const std::string&)>;
    struct Row {
        std::string name;
        bool resumes;
        Step step = [](const std::string&) {};
        bool approved = true;
        // What the checkpoint's permission names, where it differs from the job.
        std::uint8_t peerFill = 7;
        std::int64_t epochShift = 0;
        bool otherManifest = false;
        bool known = true;
    };
    const std::vector<Row> rows{
        {.name = "paused for the network", .resumes = true},
        {.name = "paused by its user",
         .resumes = false,
         .step = [&](const std::string& id) { coordinator->pause(id); }},
        {.name = "cancelled since", .resumes = false, .step = [&](const std::string& id) { coordinator->cancel(id); }},
        {.name = "never approved", .resumes = false, .approved = false},
        {.name = "allowed in another trust epoch", .resumes = false, .epochShift = 1},
        {.name = "allowed for another manifest", .resumes = false, .otherManifest = true},
        {.name = "allowed for another peer", .resumes = false, .peerFill = 9},
        {.name = "unknown job", .resumes = false, .known = false},
    };
    std::vector<BackgroundTransferPermission> permissions;
    for (const auto& row : rows) {
        auto selected = selection(*content, {4});
        if (row.known) {
            selected = pausedSend(row.approved);
            row.step(selected.manifest().transferId());
        }
        const auto named = row.otherManifest ? selection(*content, {5}, selected.manifest().transferId()) : selected;
        permissions.emplace_back(selected.manifest().transferId(), identity(row.peerFill),
                                 wire::TransferBinding::of(named.manifest()), peer.trust_epoch + row.epochShift);
    }
    std::vector<std::optional<TransferJob>> before;
    for (const auto& permission : permissions) {
        const auto list = coordinator->jobs().value();
        const auto* job = list.find(permission.id());
        before.push_back(job == nullptr ? std::nullopt : std::optional<TransferJob>(*job));
    }
    const auto opens = connections->opened().size();

    coordinator->resumeBackground(BackgroundTransferSnapshot(me.deviceIdentity(), permissions));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const auto list = coordinator->jobs().value();
        const auto* job = list.find(permissions[i].id());
        if (rows[i].resumes) {
            ASSERT_TRUE(job);
            EXPECT_NE(job->pauseReason(), TransferPauseReason::NETWORK);
        } else if (before[i]) {
            ASSERT_TRUE(job);
            EXPECT_TRUE(sameJob(*job, *before[i]));
        } else {
            EXPECT_FALSE(job);
        }
    }
    // The one job allowed is sent again, and nothing else is.
    ASSERT_TRUE(eventually([&] { return connections->opened().size() == opens + 1; }));
    EXPECT_TRUE(awaitJob(*coordinator, permissions[0].id(), pausedFor(TransferPauseReason::NETWORK)));
    EXPECT_EQ(connections->opened().size(), opens + 1);
}

// The receiver's own resume request: a sender that does not answer in time leaves the job waiting
// for the network; a device that is not the trusted sender fails it, and a failed receive keeps
// no partial files.
TEST_F(CoordinatorResumeTest, AReceiversResumeRequestEndsByItsAnswerOrItsTimeLimit) {
    struct Row {
        std::string name;
        // Answers the request on the far end, when the session opens.
        std::function<void(session::SecureSession& farEnd, const wire::TransferBinding& binding)> answer;
        std::optional<std::function<void()>> failOpen;
        std::string thrown;
        State state;
        std::optional<TransferPauseReason> reason;
        std::optional<TransferFailure> failure;
    };
    const auto silent = [this](session::SecureSession&, const wire::TransferBinding&) {
        ASSERT_TRUE(clock->awaitWaiters(1));
        clock->advance(DefaultTransferCoordinator::kResumeRequestMs);
    };
    const std::vector<Row> rows{
        {"no answer within 30 seconds", silent, std::nullopt, "TimeoutError", State::PAUSED,
         TransferPauseReason::NETWORK, std::nullopt},
        {"the sender declines",
         [](session::SecureSession& farEnd, const wire::TransferBinding& binding) {
             farEnd.send(wire::TransferResumeReply(binding, TransferRejection::DECLINED));
         },
         std::nullopt, "TransferResumeRejected", State::PAUSED, TransferPauseReason::NETWORK, std::nullopt},
        {"another device answers at the sender's address", nullptr, [] { throw session::DeviceIdentityChanged(); },
         "DeviceIdentityChanged", State::FAILED, std::nullopt, TransferFailure::IDENTITY_MISMATCH},
        {"the sender no longer trusts this device", nullptr, [] { throw session::HandshakeRejected(); },
         "HandshakeRejected", State::FAILED, std::nullopt, TransferFailure::IDENTITY_MISMATCH},
    };
    ScriptedPeer scripted;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto selected = selection(*content, {8});
        const auto transferId = selected.manifest().transferId();
        const auto stored = me.store->transfers().begin(selected.manifest(), identity(7), TransferDirection::RECEIVE,
                                                        std::string("/memory"));
        me.store->transfers().approve(stored.id,
                                      EarlierApproval(identity(7), TransferDirection::RECEIVE, peer.trust_epoch));
        me.store->transfers().state(stored.id, State::PAUSED, TransferPauseReason::NETWORK);
        auto& reloaded = restart();
        const auto id = TransferJob::incoming(selected.manifest(), identity(7)).id();
        if (row.failOpen) {
            connections->setOpen([fail = *row.failOpen](const store::Peer&, const device::ConnectionTarget&,
                                                        std::stop_token) -> std::unique_ptr<session::SecureSession> {
                fail();
                return nullptr;
            });
        } else {
            connections->setOpen(scripted.opener(*me.store, peer));
        }

        auto resuming = std::async(std::launch::async, [&] { reloaded.resume(id); });
        // Held until the request has ended, so a silent far end never closes before the time limit.
        decltype(scripted.next()) farEnd;
        if (row.answer) {
            farEnd = scripted.next();
            ASSERT_TRUE(farEnd);
            const auto asked = std::dynamic_pointer_cast<const wire::TransferResumeRequest>(farEnd->receive());
            ASSERT_TRUE(asked);
            EXPECT_EQ(asked->binding(), wire::TransferBinding::of(selected.manifest()));
            row.answer(*farEnd, asked->binding());
        }
        expectFailureType(resuming, row.thrown);
        const auto job = jobOf(reloaded, id);
        EXPECT_EQ(job.state(), row.state);
        EXPECT_EQ(job.pauseReason(), row.reason);
        EXPECT_EQ(job.failure(), row.failure);
        const auto after = me.store->transfers().get(stored.id);
        EXPECT_EQ(after.state, nameOf(row.state));
        // A failed receive is never resumed: what it held of unfinished entries goes.
        const auto sink = sinks.of(transferId);
        EXPECT_EQ(sink ? sink->cancels : 0, row.state == State::FAILED ? 1 : 0);
    }
}

} // namespace
} // namespace tandrel::transfer::test
