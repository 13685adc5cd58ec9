#include "CoordinatorStacks.h"

#include "session/SessionConfig.h"
#include "session/TransportException.h"
#include "session/TrustedDevices.h"
#include "wire/Error.h"
#include "wire/TransferAccepted.h"
#include "wire/TransferBinding.h"
#include "wire/TransferReady.h"
#include "wire/TransferRejected.h"
#include "wire/TransferRequest.h"

#include <chrono>
#include <functional>
#include <future>
#include <set>

namespace tandrel::transfer::test {
namespace {

using State = TransferJobState;

// A receiving device, and a trusted peer that speaks to it over a session of its own, so that it
// can send what no coordinator would and leave whenever it likes.
class UnansweredRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        peer.trusts(receiver);
        receiver.start();
    }

    std::unique_ptr<session::SecureSession> connect() { return connectFrom(peer); }
    std::unique_ptr<session::SecureSession> connectFrom(StackDevice& device) {
        const auto stored = device.listening.store->peerByKey(receiver.identity().staticPublic());
        return session::TrustedDevices::open(*stored, receiver.listening.endpoint(), *device.listening.store,
                                             session::SessionConfig());
    }

    // The receiver's answer to what was sent, or none within ten seconds.
    static std::shared_ptr<const wire::Msg> answer(session::SecureSession& session) {
        auto reading = std::async(std::launch::async, [&session] { return session.receive(); });
        if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            session.close();
            reading.wait();
            return nullptr;
        }
        try {
            return reading.get();
        } catch (const session::RemoteError& error) {
            return std::make_shared<wire::Error>(error.code());
        }
    }

    std::string receiveId(const TransferManifest& manifest) {
        return TransferJob::incoming(manifest, peer.identity()).id();
    }

    // The receiver's reply to a request, when it is a refusal.
    static std::optional<TransferRejection> refusal(session::SecureSession& session) {
        const auto reply = answer(session);
        const auto* rejected = dynamic_cast<const wire::TransferRejected*>(reply.get());
        if (rejected == nullptr) {
            return std::nullopt;
        }
        return rejected->reason();
    }

    // The request on the receiving screen, once one shows.
    std::shared_ptr<IncomingTransfer> prompt() {
        runtime::SystemClock realTime;
        const auto shown = receiver.coordinator().incoming().waitFor(
            [](const auto& incoming) { return incoming != nullptr; }, {}, runtime::Deadline::after(realTime, 10'000));
        return shown ? *shown : nullptr;
    }

    // `from` sends the request and, once it is shown, either the receiving user declines it or `from`
    // leaves. Returns once its job has ended REJECTED and the prompt has gone; `ended`, when given,
    // gets that job.
    void askAndEnd(StackDevice& from, const TransferManifest& manifest, bool decline,
                   std::optional<TransferJob>* ended = nullptr) {
        const auto id = TransferJob::incoming(manifest, from.identity()).id();
        auto session = connectFrom(from);
        session->send(wire::TransferRequest(manifest));
        ASSERT_TRUE(prompt());
        ASSERT_TRUE(awaitJob(receiver.coordinator(), id, inState(State::AWAITING_ACCEPTANCE)));
        if (decline) {
            receiver.coordinator().reject(id);
            EXPECT_EQ(refusal(*session), TransferRejection::DECLINED);
        } else {
            session->close();
        }
        const auto rejected = awaitJob(receiver.coordinator(), id, inState(State::REJECTED));
        ASSERT_TRUE(rejected);
        if (ended != nullptr) {
            *ended = rejected;
        }
        ASSERT_TRUE(eventually([&] { return receiver.coordinator().incoming().value() == nullptr; }));
    }

    // The receiving device's history of the transfer: its rows for this transfer id.
    std::vector<store::Transfer_job> rowsOf(const TransferManifest& manifest) {
        std::vector<store::Transfer_job> rows;
        for (auto& row : receiver.listening.store->transfers().all()) {
            if (row.transfer_id == manifest.transferId()) {
                rows.push_back(std::move(row));
            }
        }
        return rows;
    }

    StackDevice receiver{"Alıcı"};
    StackDevice peer{"Gönderen"};
};

// Ours are 32 hex digits; up to 128 bytes are taken, and anything longer is refused before anything
// is stored or shown.
TEST_F(UnansweredRequestTest, ARequestWithAnOverlongTransferIdIsAProtocolError) {
    const std::vector<std::pair<std::string, std::size_t>> refused{{"9 MB", 9'000'000}, {"one byte over", 129}};
    for (const auto& [name, length] : refused) {
        SCOPED_TRACE(name);
        const TransferManifest manifest(std::string(length, 'a'), {"e"},
                                        {TransferEntry("e", "not.txt", TransferContentKind::FILE, 3, std::nullopt)});
        auto session = connect();
        session->send(wire::TransferRequest(manifest));
        const auto reply = answer(*session);
        ASSERT_NE(reply, nullptr);
        const auto* error = dynamic_cast<const wire::Error*>(reply.get());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), wire::ErrorCode::PROTOCOL_ERROR);
        EXPECT_EQ(receiver.coordinator().incoming().value(), nullptr);
        EXPECT_TRUE(receiver.coordinator().jobs().value().jobs().empty());
        EXPECT_TRUE(receiver.listening.store->transfers().all().empty());
    }
    // At the bound, it is an ordinary request.
    const TransferManifest longest(std::string(128, 'a'), {"e"},
                                   {TransferEntry("e", "not.txt", TransferContentKind::FILE, 3, std::nullopt)});
    auto session = connect();
    session->send(wire::TransferRequest(longest));
    const auto shown = prompt();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->manifest().transferId(), longest.transferId());
    EXPECT_EQ(jobOf(receiver.coordinator(), receiveId(longest)).state(), State::AWAITING_ACCEPTANCE);
}

// A request the user never answered has nothing to resume: when its sender leaves, it ends as an
// unanswered record without its entries, never a paused job holding the whole manifest.
TEST_F(UnansweredRequestTest, ARequestDroppedBeforeAnAnswerLeavesNoResumableJobAndNoEntries) {
    std::vector<TransferEntry> entries{TransferEntry("root", "Tatil", TransferContentKind::FOLDER, 0, std::nullopt)};
    for (int i = 0; i < 50; ++i) {
        entries.emplace_back("photo-" + std::to_string(i), "Tatil/" + std::to_string(i) + ".jpg",
                             TransferContentKind::FILE, 100, std::nullopt);
    }
    const TransferManifest manifest("0c1d2e3f4a5b6c7d8e9f0a1b2c3d4e5f", {"root"}, entries);
    auto session = connect();
    session->send(wire::TransferRequest(manifest));
    ASSERT_TRUE(awaitJob(receiver.coordinator(), receiveId(manifest), inState(State::AWAITING_ACCEPTANCE)));
    session->close();

    const auto ended = awaitJob(receiver.coordinator(), receiveId(manifest),
                                [](const TransferJob& job) { return job.state() != State::AWAITING_ACCEPTANCE; });
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->state(), State::REJECTED);
    EXPECT_EQ(ended->rejection(), TransferRejection::TIMED_OUT);
    EXPECT_TRUE(session::testing::eventually([&] { return receiver.coordinator().incoming().value() == nullptr; }));
    auto& transfers = receiver.listening.store->transfers();
    const auto row = transfers.find(peer.identity(), TransferDirection::RECEIVE, manifest.transferId());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state, "REJECTED");
    EXPECT_EQ(row->rejection, "TIMED_OUT");
    EXPECT_TRUE(transfers.entries(row->id).empty());
    EXPECT_FALSE(transfers.canResume(peer.identity(), manifest));
    // Of its manifest only the summary stays, in memory and in the store; the row's digest still
    // names the whole request.
    const std::vector<TransferManifest> summaries{ended->manifest(), transfers.manifest(row->id)};
    for (const auto& kept : summaries) {
        EXPECT_EQ(kept.transferId(), manifest.transferId());
        ASSERT_EQ(kept.entries().size(), 1u);
        EXPECT_EQ(kept.entries()[0].relativePath(), "Tatil");
        EXPECT_EQ(kept.totalBytes(), 5'000);
    }
    EXPECT_EQ(row->manifest_digest, wire::TransferBinding::of(manifest).manifestDigest());
}

TransferManifest folderOf(const std::string& transferId, int files) {
    std::vector<TransferEntry> entries{TransferEntry("root", "Tatil", TransferContentKind::FOLDER, 0, std::nullopt)};
    for (int i = 0; i < files; ++i) {
        entries.emplace_back("photo-" + std::to_string(i), "Tatil/" + std::to_string(i) + ".jpg",
                             TransferContentKind::FILE, 100, std::nullopt);
    }
    return TransferManifest(transferId, {"root"}, entries);
}

// What the history tells of a request that ended unapproved is what it held: however many entries,
// the record keeps a summary of a few hundred bytes, in memory and in the store, and the summary
// carries the request's entry count and size, before and after a restart.
TEST_F(UnansweredRequestTest, AnEndedRequestKeepsItsCountInASummaryAcrossARestart) {
    // A 32-character transfer id and the root's name, with the keys around them.
    constexpr std::size_t kMostSummaryBytes = 512;
    struct Row {
        std::string name;
        TransferManifest manifest;
        bool decline;
        TransferRejection recorded;
    };
    const std::vector<Row> rows{
        {"a small request its user declined", folderOf("c0c1c2c3c4c5c6c7c8c9cacbcccdcecf", 3), true,
         TransferRejection::DECLINED},
        {"a large request whose sender left unanswered", folderOf("b0b1b2b3b4b5b6b7b8b9babbbcbdbebf", 10'000), false,
         TransferRejection::TIMED_OUT},
    };
    auto& transfers = receiver.listening.store->transfers();
    const auto expectSummary = [&](const Row& row, const TransferJob& job) {
        EXPECT_EQ(job.state(), State::REJECTED);
        EXPECT_EQ(job.rejection(), row.recorded);
        EXPECT_TRUE(job.manifest().summarized());
        EXPECT_EQ(job.manifest().entries().size(), 1u);
        EXPECT_EQ(job.manifest().entryCount(), row.manifest.entries().size());
        EXPECT_EQ(job.manifest().totalBytes(), row.manifest.totalBytes());
        const auto stored = rowsOf(row.manifest);
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_LE(stored[0].manifest.size(), kMostSummaryBytes);
        EXPECT_TRUE(transfers.entries(stored[0].id).empty());
        EXPECT_EQ(transfers.manifest(stored[0].id).entryCount(), row.manifest.entries().size());
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<TransferJob> ended;
        ASSERT_NO_FATAL_FAILURE(askAndEnd(peer, row.manifest, row.decline, &ended));
        expectSummary(row, *ended);
    }
    receiver.coordinator().close();
    auto& restarted = receiver.start();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name + ", after a restart");
        expectSummary(row, jobOf(restarted, receiveId(row.manifest)));
    }
}

// Only the user's own "no" is final for a transfer id. A request nobody answered, or one whose
// session went before an answer, was never decided: when its sender sends it again (its automatic
// retry, or its user's "Devam et"), the receiving user is asked again, on the same record.
TEST_F(UnansweredRequestTest, TheSameRequestAsksAgainUnlessItsUserDeclinedIt) {
    struct Row {
        std::string name;
        // Ends the first request, whose job is `id`, over the peer's `session`.
        std::function<void(StackDevice& receiver, session::SecureSession& session, const std::string& id)> end;
        TransferRejection recorded;
        bool asksAgain;
    };
    const std::vector<Row> rows{
        // First, while nothing else waits on the receiver's clock: the prompt's wait is the one.
        {"nobody answered in time",
         [](StackDevice& device, session::SecureSession& session, const std::string&) {
             ASSERT_TRUE(device.clock->awaitWaiters(1));
             device.clock->advance(TransferAdmission::kDefaultConfirmationMs);
             EXPECT_EQ(refusal(session), TransferRejection::TIMED_OUT);
         },
         TransferRejection::TIMED_OUT, true},
        {"its sender left before an answer",
         [](StackDevice&, session::SecureSession& session, const std::string&) { session.close(); },
         TransferRejection::TIMED_OUT, true},
        {"receiving was switched off while it waited",
         [](StackDevice& device, session::SecureSession& session, const std::string&) {
             device.coordinator().setReceivingEnabled(false);
             EXPECT_EQ(refusal(session), TransferRejection::RECEIVING_DISABLED);
             device.coordinator().setReceivingEnabled(true);
         },
         TransferRejection::RECEIVING_DISABLED, true},
        {"its user declined it",
         [](StackDevice& device, session::SecureSession& session, const std::string& id) {
             device.coordinator().reject(id);
             EXPECT_EQ(refusal(session), TransferRejection::DECLINED);
         },
         TransferRejection::DECLINED, false},
    };
    int made = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto manifest = folderOf("5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c" + std::to_string(10 + made++), 20);
        const auto id = receiveId(manifest);
        auto& transfers = receiver.listening.store->transfers();
        {
            auto first = connect();
            first->send(wire::TransferRequest(manifest));
            ASSERT_TRUE(prompt());
            ASSERT_TRUE(awaitJob(receiver.coordinator(), id, inState(State::AWAITING_ACCEPTANCE)));
            row.end(receiver, *first, id);
            const auto ended = awaitJob(receiver.coordinator(), id, inState(State::REJECTED));
            ASSERT_TRUE(ended);
            EXPECT_EQ(ended->rejection(), row.recorded);
        }
        const auto before = rowsOf(manifest);
        ASSERT_EQ(before.size(), 1u);
        EXPECT_EQ(before[0].rejection, nameOf(row.recorded));
        EXPECT_TRUE(transfers.entries(before[0].id).empty());
        EXPECT_EQ(transfers.manifest(before[0].id).entries().size(), 1u);
        EXPECT_EQ(jobOf(receiver.coordinator(), id).manifest().entries().size(), 1u);
        // Recorded only once the exchange ended, so the slot is free again.
        auto again = connect();
        again->send(wire::TransferRequest(manifest));
        if (!row.asksAgain) {
            EXPECT_EQ(refusal(*again), TransferRejection::DECLINED);
            EXPECT_EQ(receiver.coordinator().incoming().value(), nullptr);
            EXPECT_EQ(jobOf(receiver.coordinator(), id).rejection(), TransferRejection::DECLINED);
            EXPECT_EQ(rowsOf(manifest), before);
            continue;
        }
        // Asked again, as a new request on the same record: one row in the history.
        const auto shown = prompt();
        ASSERT_TRUE(shown);
        EXPECT_EQ(wire::TransferBinding::of(shown->manifest()), wire::TransferBinding::of(manifest));
        ASSERT_TRUE(awaitJob(receiver.coordinator(), id, inState(State::AWAITING_ACCEPTANCE)));
        const auto asking = rowsOf(manifest);
        ASSERT_EQ(asking.size(), 1u);
        EXPECT_EQ(asking[0].id, before[0].id);
        EXPECT_EQ(asking[0].state, "AWAITING_ACCEPTANCE");
        EXPECT_FALSE(asking[0].rejection);
        EXPECT_EQ(transfers.entries(asking[0].id).size(), manifest.entries().size());
        // It holds the whole request again, as the approval and a resume after a restart need.
        EXPECT_EQ(transfers.manifest(asking[0].id).entries(), manifest.entries());
        EXPECT_EQ(jobOf(receiver.coordinator(), id).manifest().entries(), manifest.entries());

        // Approved this time, it goes on as any transfer does.
        receiver.coordinator().accept(id);
        const auto reply = answer(*again);
        EXPECT_NE(dynamic_cast<const wire::TransferAccepted*>(reply.get()), nullptr);
        EXPECT_TRUE(awaitJob(receiver.coordinator(), id, inState(State::TRANSFERRING)));
        // The peer leaves mid-way: a lost connection, whatever the receive was doing at that moment,
        // which keeps what it holds for the resume.
        again->close();
        const auto left = awaitJob(receiver.coordinator(), id, [](const TransferJob& job) {
            return job.terminal() || job.pauseReason().has_value();
        });
        ASSERT_TRUE(left);
        EXPECT_EQ(left->state(), State::PAUSED);
        EXPECT_EQ(left->pauseReason(), TransferPauseReason::NETWORK);
        EXPECT_FALSE(left->failure());
        EXPECT_EQ(transfers.entries(asking[0].id).size(), manifest.entries().size());
    }
}

// However many requests a peer sends and leaves before an answer, the receiver keeps one of them:
// each new one takes the place of those that ended unanswered, in memory and in the store. (The one
// being asked holds the one slot: another arriving meanwhile is refused BUSY, see below.) The
// user's own decline stays in the history, and so does another peer's unanswered request.
TEST_F(UnansweredRequestTest, APeersNewRequestTakesThePlaceOfItsUnansweredOnes) {
    StackDevice other{"Üçüncü"};
    other.trusts(receiver);
    const auto declined = folderOf("d0d1d2d3d4d5d6d7d8d9dadbdcdddedf", 3);
    const auto others = folderOf("e0e1e2e3e4e5e6e7e8e9eaebecedeeef", 3);
    ASSERT_NO_FATAL_FAILURE(askAndEnd(peer, declined, true));
    ASSERT_NO_FATAL_FAILURE(askAndEnd(other, others, false));
    std::vector<TransferManifest> dropped;
    for (int i = 0; i < 3; ++i) {
        dropped.push_back(folderOf("a0a1a2a3a4a5a6a7a8a9aaabacadae" + std::to_string(10 + i), 3));
        ASSERT_NO_FATAL_FAILURE(askAndEnd(peer, dropped.back(), false));
    }

    std::set<std::string> kept;
    const auto list = receiver.coordinator().jobs().value();
    for (const auto& job : list.jobs()) {
        kept.insert(job.id());
    }
    const std::set<std::string> expected{receiveId(declined), TransferJob::incoming(others, other.identity()).id(),
                                         receiveId(dropped.back())};
    EXPECT_EQ(kept, expected);
    auto& transfers = receiver.listening.store->transfers();
    EXPECT_EQ(transfers.all().size(), 3u);
    for (std::size_t i = 0; i + 1 < dropped.size(); ++i) {
        EXPECT_FALSE(transfers.find(peer.identity(), TransferDirection::RECEIVE, dropped[i].transferId()));
    }
    EXPECT_EQ(jobOf(receiver.coordinator(), receiveId(declined)).rejection(), TransferRejection::DECLINED);
}

// While an accepted request of 2,000 nested folders is prepared, another trusted device is still
// served: its session opens and its request is answered (BUSY, as the one transfer slot is taken)
// while the preparation is held after its folders. The preparation once held the store's writer
// through its disk work, and every other device's handshake waited on it.
TEST_F(UnansweredRequestTest, AnotherDeviceIsAnsweredWhileADeepRequestPrepares) {
    StackDevice other{"Üçüncü"};
    other.trusts(receiver);
    std::vector<TransferEntry> entries;
    std::string path = "d";
    for (int level = 0; level < 2'000; ++level) {
        entries.emplace_back("folder-" + std::to_string(level), path, TransferContentKind::FOLDER, 0, std::nullopt);
        path += "/d";
    }
    entries.emplace_back("file", path.substr(0, path.size() - 1) + "f.txt", TransferContentKind::FILE, 3, std::nullopt);
    const TransferManifest deep("7d8e9fa0b1c2d3e4f5a6b7c8d9e0f1a2", {"folder-0"}, entries);
    // The plan of the file at the bottom, which comes after every folder, waits.
    auto& script = *receiver.sinkScript;
    script.hold(SinkScript::Step::FREE_SPACE);
    auto session = connect();
    session->send(wire::TransferRequest(deep));
    ASSERT_TRUE(prompt());
    receiver.coordinator().accept(receiveId(deep));
    EXPECT_NE(dynamic_cast<const wire::TransferAccepted*>(answer(*session).get()), nullptr);
    // Its 2,000 folders take a second or two alone and many times that beside a full test run.
    ASSERT_TRUE(eventually([&] { return script.holding(); }, std::chrono::minutes(2)));

    auto second = connectFrom(other);
    second->send(wire::TransferRequest(folderOf("8e9fa0b1c2d3e4f5a6b7c8d9e0f1a2b3", 1)));
    EXPECT_EQ(refusal(*second), TransferRejection::BUSY);
    EXPECT_TRUE(script.holding());

    script.release();
    EXPECT_NE(dynamic_cast<const wire::TransferReady*>(answer(*session).get()), nullptr);
}

// One request waits for the user at a time: a second one from the same peer, for another transfer
// or for the same one, is refused BUSY at once and leaves the first prompt, its job and its row as
// they were.
TEST_F(UnansweredRequestTest, ASecondRequestWhileOneWaitsIsBusy) {
    const auto waiting = folderOf("00112233445566778899aabbccddeeff", 3);
    auto first = connect();
    first->send(wire::TransferRequest(waiting));
    ASSERT_TRUE(prompt());
    ASSERT_TRUE(awaitJob(receiver.coordinator(), receiveId(waiting), inState(State::AWAITING_ACCEPTANCE)));
    const auto waitingRows = rowsOf(waiting);

    const std::vector<std::pair<std::string, TransferManifest>> rows{
        {"another transfer", folderOf("ffeeddccbbaa99887766554433221100", 2)},
        {"the same transfer", waiting},
    };
    for (const auto& [name, manifest] : rows) {
        SCOPED_TRACE(name);
        auto second = connect();
        second->send(wire::TransferRequest(manifest));
        EXPECT_EQ(refusal(*second), TransferRejection::BUSY);
        const auto shown = receiver.coordinator().incoming().value();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->manifest().transferId(), waiting.transferId());
        EXPECT_EQ(jobOf(receiver.coordinator(), receiveId(waiting)).state(), State::AWAITING_ACCEPTANCE);
        EXPECT_EQ(rowsOf(waiting), waitingRows);
    }
    EXPECT_EQ(receiver.coordinator().jobs().value().jobs().size(), 1u);
    EXPECT_TRUE(rowsOf(rows[0].second).empty());
    EXPECT_EQ(receiver.listening.store->transfers().entries(waitingRows[0].id).size(), waiting.entries().size());
}

} // namespace
} // namespace tandrel::transfer::test
