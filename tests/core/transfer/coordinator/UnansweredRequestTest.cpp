#include "CoordinatorStacks.h"

#include "session/SessionConfig.h"
#include "session/TransportException.h"
#include "session/TrustedDevices.h"
#include "wire/Error.h"
#include "wire/TransferRequest.h"

#include <chrono>
#include <future>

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

    std::unique_ptr<session::SecureSession> connect() {
        const auto stored = peer.listening.store->peerByKey(receiver.identity().staticPublic());
        return session::TrustedDevices::open(*stored, receiver.listening.endpoint(), *peer.listening.store,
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

    StackDevice receiver{"Alıcı"};
    StackDevice peer{"Gönderen"};
};

TEST_F(UnansweredRequestTest, ARequestWithAnOverlongTransferIdIsAProtocolError) {
    const TransferManifest manifest(std::string(9'000'000, 'a'), {"e"},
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

// A request the user never answered has nothing to resume: when its sender leaves, it ends as a
// declined record without its entries, never a paused job holding the whole manifest.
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
    EXPECT_EQ(ended->rejection(), TransferRejection::DECLINED);
    EXPECT_TRUE(session::testing::eventually([&] { return receiver.coordinator().incoming().value() == nullptr; }));
    auto& transfers = receiver.listening.store->transfers();
    const auto row = transfers.find(peer.identity(), TransferDirection::RECEIVE, manifest.transferId());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state, "REJECTED");
    EXPECT_EQ(row->rejection, "DECLINED");
    EXPECT_TRUE(transfers.entries(row->id).empty());
    EXPECT_FALSE(transfers.canResume(peer.identity(), manifest));
}

} // namespace
} // namespace tandrel::transfer::test
