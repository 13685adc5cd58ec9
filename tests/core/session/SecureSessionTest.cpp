#include "Failures.h"
#include "RawPeer.h"
#include "SecuredLink.h"

#include "crypto/Blake2b.h"
#include "noise/NoiseException.h"
#include "runtime/ManualClock.h"
#include "session/SecureSession.h"
#include "session/TransportException.h"
#include "wire/Bye.h"
#include "wire/Chunk.h"
#include "wire/Error.h"
#include "wire/Hello.h"
#include "wire/HelloAck.h"
#include "wire/KeepAlive.h"
#include "wire/PairAccept.h"
#include "wire/PairRequest.h"
#include "wire/TransferCancel.h"
#include "wire/WireException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>

namespace tandrel::session {
namespace {

using testing::failureOf;
using testing::ikHandshake;
using testing::messageOf;
using testing::RawPeer;
using testing::sessionPair;

constexpr std::size_t kChunkSize = 8 * 1024 * 1024;

// A message whose encoded size a test can choose to the byte: an Error whose detail is `size`
// bytes of text, which encodes to a few bytes more than `size`.
wire::Error bulkMessage(std::size_t size) {
    return wire::Error(wire::ErrorCode::TOO_LARGE, std::string(size, 'c'));
}

std::size_t encodedSize(const wire::Msg& message) {
    return wire::MsgCodec::instance().encode(message).size();
}

wire::Error messageEncodingTo(std::size_t encoded) {
    const std::size_t overhead = encodedSize(bulkMessage(encoded)) - encoded;
    return bulkMessage(encoded - overhead);
}

// A trust authorization under the test's control.
class FakeTrust final : public TrustBinding {
public:
    explicit FakeTrust(std::function<void()> onRevoked) : onRevoked_(std::move(onRevoked)) {}
    void check() override {
        runOnce(beforeCheck);
        if (revoked || closed) {
            throw TrustRevoked();
        }
        runOnce(afterCheck);
    }
    void close() override {
        closed = true;
        if (onClose) {
            onClose();
        }
    }
    bool withdrawn() const noexcept override { return revoked; }
    device::DeviceIdentity identity() const override {
        return device::DeviceIdentity(std::vector<std::uint8_t>(32, 7));
    }
    std::int64_t epoch() const override { return 3; }
    void revoke() {
        revoked = true;
        onRevoked_();
    }

    std::atomic<bool> revoked{false};
    std::atomic<bool> closed{false};
    std::function<void()> onClose;
    // Run once, on the checking thread: before the grant decides, or just after it passed.
    std::function<void()> beforeCheck;
    std::function<void()> afterCheck;

private:
    static void runOnce(std::function<void()>& hook) {
        if (auto run = std::exchange(hook, nullptr)) {
            run();
        }
    }

    std::function<void()> onRevoked_;
};

TrustAuthorizer authorizerInto(std::shared_ptr<FakeTrust>& slot) {
    return [&slot](std::function<void()> onRevoked) {
        slot = std::make_shared<FakeTrust>(std::move(onRevoked));
        return slot;
    };
}

// A full chunk whose bytes depend on their position and on `index`, so a misplaced or stale
// part cannot decode equal.
wire::Chunk fullChunk(std::int32_t index) {
    std::vector<std::uint8_t> data(kChunkSize);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>((i * 131 + i / 65'519 + static_cast<std::size_t>(index) * 7) & 0xFF);
    }
    auto digest = crypto::Blake2b::hash256(data);
    return wire::Chunk("entry-1", index, std::move(data), std::move(digest));
}

TEST(SecureSessionTest, EightMebibyteChunkCrossesIn129FramesAndDecodesEqual) {
    auto link = ikHandshake();
    SecureSession sender(std::move(link.initiatorSocket), std::move(link.initiatorSending),
                         std::move(link.initiatorReceiving), SessionConfig(), false, 2);
    RawPeer raw(*link.responderSocket, link.responderSending, link.responderReceiving);
    const auto first = fullChunk(0);
    std::jthread writer([&] { sender.send(first); });
    const auto received = raw.receive();
    writer.join();
    EXPECT_EQ(raw.frameSizes.size(), 129u);
    for (std::size_t i = 0; i + 1 < raw.frameSizes.size(); ++i) {
        ASSERT_EQ(raw.frameSizes[i], kMaxNoiseMessage) << "frame " << i;
    }
    const auto* chunk = dynamic_cast<const wire::Chunk*>(received.get());
    ASSERT_NE(chunk, nullptr);
    EXPECT_TRUE(*chunk == first);

    // And through a session on both ends, chunk after chunk of other sizes, each kept while the
    // next ones arrive: every chunk is sent and assembled in storage an earlier one used, and its
    // payload lands in storage prepared while the one before was read, larger or smaller.
    SecureSession receiver(std::move(link.responderSocket), std::move(link.responderSending),
                           std::move(link.responderReceiving), SessionConfig(), false, 2);
    std::vector<wire::Chunk> sent{first, fullChunk(1)};
    for (const std::size_t size : {std::size_t{1'048'579}, std::size_t{600'001}, std::size_t{kChunkSize}}) {
        auto data = fullChunk(static_cast<std::int32_t>(sent.size())).data();
        data.resize(size);
        auto digest = crypto::Blake2b::hash256(data);
        sent.emplace_back("entry-1", static_cast<std::int32_t>(sent.size()), std::move(data), std::move(digest));
    }
    std::jthread again([&] {
        for (const auto& chunk : sent) {
            sender.send(chunk);
        }
    });
    std::vector<std::shared_ptr<const wire::Msg>> kept;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        kept.push_back(receiver.receive());
    }
    again.join();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        const auto* chunk = dynamic_cast<const wire::Chunk*>(kept[i].get());
        ASSERT_NE(chunk, nullptr);
        EXPECT_TRUE(*chunk == sent[i]);
    }
}

TEST(SecureSessionTest, FrameBoundaryOfTheFirstPart) {
    struct Row {
        std::string name;
        std::size_t encoded;
        std::vector<std::size_t> frames;
    };
    const Row rows[] = {
        {"65,515 bytes fill one frame", 65'515, {65'535}},
        {"65,516 bytes need a second frame", 65'516, {65'535, 17}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto link = ikHandshake();
        SecureSession sender(std::move(link.initiatorSocket), std::move(link.initiatorSending),
                             std::move(link.initiatorReceiving), SessionConfig(), false, 2);
        RawPeer raw(*link.responderSocket, link.responderSending, link.responderReceiving);
        const auto message = messageEncodingTo(row.encoded);
        ASSERT_EQ(encodedSize(message), row.encoded);
        sender.send(message);
        raw.receive();
        EXPECT_EQ(raw.frameSizes, row.frames);
    }
}

TEST(SecureSessionTest, KeepAliveAfterEveryIntervalOfSilenceOnAManualClock) {
    auto clock = std::make_shared<runtime::ManualClock>(1'000'000);
    auto link = ikHandshake();
    SecureSession session(std::move(link.initiatorSocket), std::move(link.initiatorSending),
                          std::move(link.initiatorReceiving), SessionConfig(10'000, 30'000, 10'000, clock), false, 2);
    RawPeer raw(*link.responderSocket, link.responderSending, link.responderReceiving);
    link.responderSocket->setReadTimeout(10'000); // bounds a read that a fault would leave waiting
    session.startKeepAlive();
    // Two waiters: the keep-alive loop asleep and the write watch.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(clock->awaitWaiters(2));
        clock->advance(10'000);
        EXPECT_EQ(raw.receive()->typeCode(), wire::KeepAlive::kTypeCode);
    }
    // A message written half-way through the interval moves the next keep-alive on.
    ASSERT_TRUE(clock->awaitWaiters(2));
    clock->advance(5'000);
    session.send(wire::Hello({2}));
    ASSERT_TRUE(clock->awaitWaiters(2));
    clock->advance(5'000);
    ASSERT_TRUE(clock->awaitWaiters(2));
    session.send(*wire::Bye::instance());
    EXPECT_EQ(raw.receive()->typeCode(), wire::Hello::kTypeCode);
    EXPECT_EQ(raw.receive()->typeCode(), wire::Bye::kTypeCode);
    clock->advance(10'000);
    EXPECT_EQ(raw.receive()->typeCode(), wire::KeepAlive::kTypeCode);
}

TEST(SecureSessionTest, KeepAlivesNeverComeOutOfReceiveAndAnErrorDoes) {
    auto link = ikHandshake();
    SecureSession session(std::move(link.initiatorSocket), std::move(link.initiatorSending),
                          std::move(link.initiatorReceiving), SessionConfig(), false, 2);
    RawPeer raw(*link.responderSocket, link.responderSending, link.responderReceiving);
    raw.send(*wire::KeepAlive::instance());
    raw.send(*wire::KeepAlive::instance());
    raw.send(wire::Error(wire::ErrorCode::NO_COMMON_VERSION));
    const auto received = session.receive();
    ASSERT_NE(dynamic_cast<const wire::Error*>(received.get()), nullptr);
    EXPECT_EQ(dynamic_cast<const wire::Error*>(received.get())->code(), wire::ErrorCode::NO_COMMON_VERSION);
}

TEST(SecureSessionTest, SilentPeerFailsAReceiveAfterTheIdleTimeOut) {
    auto pair = sessionPair(SessionConfig(), SessionConfig(10'000, 100, 0));
    pair.responder->startKeepAlive();
    const auto failure = failureOf([&] { pair.responder->receive(); });
    EXPECT_EQ(messageOf(failure), "TCP read failed (errno " + std::to_string(EAGAIN) + ")");
    EXPECT_EQ(pair.responder->awaitClosure(), failure);
}

TEST(SecureSessionTest, ConsentTimeOutSetsTheReadTimeOut) {
    struct Row {
        std::string name;
        SessionConfig config;
        std::function<void(SecureSession&)> set;
    };
    const Row rows[] = {
        {"handshake time plus the consent time", SessionConfig(50, 600'000, 0),
         [](SecureSession& s) { s.setConsentTimeout(50); }},
        {"no value returns to the idle time-out", SessionConfig(600'000, 100, 0),
         [](SecureSession& s) {
             s.setConsentTimeout(600'000);
             s.setConsentTimeout(std::nullopt);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto pair = sessionPair(SessionConfig(), row.config);
        row.set(*pair.responder);
        EXPECT_EQ(messageOf(failureOf([&] { pair.responder->receive(); })),
                  "TCP read failed (errno " + std::to_string(EAGAIN) + ")");
    }
    // The sum is capped at the largest socket time-out, however long the consent time.
    auto pair = sessionPair();
    for (const std::int64_t ms : {std::int64_t{2'147'483'647}, std::numeric_limits<std::int64_t>::max()}) {
        SCOPED_TRACE(ms);
        EXPECT_EQ(failureOf([&] { pair.responder->setConsentTimeout(ms); }), nullptr);
    }
}

TEST(SecureSessionTest, PeerThatStopsReadingEndsTheWriterAtTheWriteDeadline) {
    auto clock = std::make_shared<runtime::ManualClock>(0);
    auto pair = sessionPair(SessionConfig(10'000, 30'000, 0, clock));
    const auto big = bulkMessage(kChunkSize);
    auto writer = std::async(std::launch::async, [&] {
        return failureOf([&] {
            for (int i = 0; i < 64; ++i) {
                pair.initiator->send(big);
            }
        });
    });
    // The peer never reads; each advance passes a whole idle time-out without progress.
    // Once the deadline has fired the watch is gone, and the writer ends on its own.
    for (int round = 0; round < 1'000; ++round) {
        if (writer.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready) {
            break;
        }
        if (clock->waiters() >= 1) {
            clock->advance(30'000);
        }
    }
    ASSERT_EQ(writer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto stuck = writer.get();
    ASSERT_NE(stuck, nullptr);
    EXPECT_EQ(messageOf(pair.initiator->awaitClosure()), "TCP write timed out");
    EXPECT_EQ(messageOf(failureOf([&] { pair.initiator->send(wire::Hello({2})); })), "TCP write timed out");
}

TEST(SecureSessionTest, CloseFromAnotherThreadEndsABlockedReceive) {
    auto pair = sessionPair();
    std::promise<std::exception_ptr> outcome;
    std::jthread reader([&] { outcome.set_value(failureOf([&] { pair.responder->receive(); })); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let it block; the outcome does not depend on it
    pair.responder->close();
    auto ended = outcome.get_future();
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(ended.get(), nullptr);
    EXPECT_EQ(pair.responder->awaitClosure(), nullptr); // fixed by the first shutdown: a clean close
    pair.responder->close();
}

TEST(SecureSessionTest, ClosureOfACleanCloseStaysCleanWhenTheWokenReceiveFailsDuringIt) {
    auto pair = sessionPair();
    std::promise<std::exception_ptr> outcome;
    auto ended = outcome.get_future().share();
    // Releasing the authorization is the last step before the closure is settled: holding it
    // until the woken receive has failed puts that failure inside the close.
    std::shared_ptr<FakeTrust> trust;
    pair.responder->bindTrust([&](std::function<void()> onRevoked) {
        trust = std::make_shared<FakeTrust>(std::move(onRevoked));
        trust->onClose = [ended] { ended.wait_for(std::chrono::seconds(10)); };
        return trust;
    });
    std::jthread reader([&] { outcome.set_value(failureOf([&] { pair.responder->receive(); })); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let it block; the outcome does not depend on it
    pair.responder->close();
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(ended.get(), nullptr);
    EXPECT_EQ(pair.responder->awaitClosure(), nullptr);
}

TEST(SecureSessionTest, NoSignalWhenThePeerVanishesMidWrite) {
    auto pair = sessionPair();
    const auto big = bulkMessage(kChunkSize);
    std::promise<std::exception_ptr> outcome;
    std::jthread writer([&] {
        outcome.set_value(failureOf([&] {
            for (int i = 0; i < 64; ++i) {
                pair.initiator->send(big);
            }
        }));
    });
    pair.responder.reset(); // closes its socket with data unread: the writer gets a reset or a broken pipe
    const auto failure = outcome.get_future().get();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(runtime::typeNameOf(failure), "TransportException");
    EXPECT_EQ(pair.initiator->awaitClosure(), failure);
}

// A peer that says its last word and goes while this side writes: with no read under way, the
// failed write leaves the socket for one read of what arrived before the break.
TEST(SecureSessionTest, AfterAFailedWriteThePeersLastWordIsReadOnce) {
    const wire::TransferCancel cancel(wire::TransferBinding("t-1", std::string(64, 'c')));
    for (const bool said : {true, false}) {
        SCOPED_TRACE(said ? "a cancel before the break" : "nothing before the break");
        auto pair = sessionPair(SessionConfig(), SessionConfig(), 2);
        if (said) {
            pair.responder->send(cancel);
        }
        pair.initiator->send(bulkMessage(1024)); // never read: the peer's close resets the connection
        pair.responder.reset();
        std::exception_ptr failed;
        for (int i = 0; i < 64 && !failed; ++i) {
            failed = failureOf([&] { pair.initiator->send(bulkMessage(kChunkSize)); });
        }
        ASSERT_NE(failed, nullptr);
        if (said) {
            const auto lastWord = pair.initiator->receiveLastWord();
            ASSERT_NE(dynamic_cast<const wire::TransferCancel*>(lastWord.get()), nullptr);
            EXPECT_EQ(*dynamic_cast<const wire::TransferCancel*>(lastWord.get()), cancel);
        }
        // Once read, or with nothing to read, there is no more: the failure of the write stands.
        EXPECT_EQ(failureOf([&] { pair.initiator->receiveLastWord(); }), failed);
        EXPECT_EQ(pair.initiator->awaitClosure(), failed);
    }
}

TEST(SecureSessionTest, RevokedTrustClosesABoundSessionWithTrustRevoked) {
    auto pair = sessionPair();
    std::shared_ptr<FakeTrust> first;
    std::shared_ptr<FakeTrust> second;
    pair.responder->bindTrust(authorizerInto(first));
    EXPECT_EQ(messageOf(failureOf([&] { pair.responder->bindTrust(authorizerInto(second)); })),
              "session trust is already bound");
    EXPECT_TRUE(second->closed);
    EXPECT_FALSE(first->closed);
    EXPECT_EQ(pair.responder->trustedIdentity(), first->identity());
    EXPECT_EQ(pair.responder->trustedEpoch(), 3);

    std::promise<std::exception_ptr> outcome;
    std::jthread reader([&] { outcome.set_value(failureOf([&] { pair.responder->receive(); })); });
    first->revoke(); // on this thread, as the store does
    EXPECT_NE(outcome.get_future().get(), nullptr);
    EXPECT_EQ(runtime::typeNameOf(pair.responder->awaitClosure()), "TrustRevoked");
    EXPECT_EQ(runtime::typeNameOf(failureOf([&] { pair.responder->send(wire::Hello({2})); })), "TrustRevoked");
    EXPECT_TRUE(first->closed);
}

// A session's end releases its trust grant, and a released grant refuses every later check. A
// call that meets the end there, at any moment of its check, reports the end: the peer's trust
// was not revoked, and what follows (a pause to resume) depends on telling the two apart.
TEST(SecureSessionTest, ASessionThatEndsWhileItsTrustIsCheckedReportsItsEndNotARevocation) {
    using Call = std::function<void(SecureSession&)>;
    using End = std::function<void(testing::SessionPair&)>;
    struct Moment {
        std::string name;
        std::function<void()> FakeTrust::*hook;
    };
    struct Ending {
        std::string name;
        End end;
        // The closure and what every later call reports; null: a clean close.
        bool clean;
    };
    const std::vector<std::pair<std::string, Call>> calls{
        {"trustedIdentity", [](SecureSession& session) { session.trustedIdentity(); }},
        {"trustedEpoch", [](SecureSession& session) { session.trustedEpoch(); }},
        {"send", [](SecureSession& session) { session.send(wire::Hello({2})); }},
    };
    const std::vector<Moment> moments{
        {"while its grant decides", &FakeTrust::beforeCheck},
        {"just after its grant passed", &FakeTrust::afterCheck},
    };
    const std::vector<Ending> endings{
        // The read that meets the end of stream ends the session, as the background read of an
        // approved transfer does when its sender leaves.
        {"its peer left",
         [](testing::SessionPair& pair) {
             pair.initiator->close();
             EXPECT_NE(failureOf([&] { pair.responder->receive(); }), nullptr);
         },
         false},
        {"it was closed here", [](testing::SessionPair& pair) { pair.responder->close(); }, true},
    };
    for (const auto& [callName, call] : calls) {
        for (const auto& moment : moments) {
            for (const auto& ending : endings) {
                // Closing here would wait for the send's own lock.
                if (ending.clean && callName == "send") {
                    continue;
                }
                SCOPED_TRACE(callName + ", " + moment.name + ", " + ending.name);
                auto pair = sessionPair();
                std::shared_ptr<FakeTrust> trust;
                pair.responder->bindTrust(authorizerInto(trust));
                (*trust).*moment.hook = [&pair, &ending] { ending.end(pair); };
                const auto failure = failureOf([&] { call(*pair.responder); });
                ASSERT_NE(failure, nullptr);
                EXPECT_NE(runtime::typeNameOf(failure), "TrustRevoked") << messageOf(failure);
                const auto closure = pair.responder->awaitClosure();
                EXPECT_EQ(closure == nullptr, ending.clean);
                EXPECT_NE(runtime::typeNameOf(closure), "TrustRevoked");
                // Nothing later turns the end into a revocation either.
                const auto later = failureOf([&] { pair.responder->trustedIdentity(); });
                ASSERT_NE(later, nullptr);
                EXPECT_NE(runtime::typeNameOf(later), "TrustRevoked") << messageOf(later);
                if (!ending.clean) {
                    EXPECT_EQ(later, closure);
                }
            }
        }
    }
    // A real revocation at the same moment is still one.
    for (const auto& [callName, call] : calls) {
        SCOPED_TRACE(callName + ", revoked while its grant decides");
        auto pair = sessionPair();
        std::shared_ptr<FakeTrust> trust;
        pair.responder->bindTrust(authorizerInto(trust));
        trust->beforeCheck = [&trust] { trust->revoke(); };
        EXPECT_EQ(runtime::typeNameOf(failureOf([&] { call(*pair.responder); })), "TrustRevoked");
        EXPECT_EQ(runtime::typeNameOf(pair.responder->awaitClosure()), "TrustRevoked");
    }
}

// A message read whole as its peer's trust is withdrawn is refused even when the network ends the
// session at that very moment: the withdrawal may not have run its callback yet (or came through
// another store), so nothing but the grant itself tells of it.
TEST(SecureSessionTest, AMessageReadAsItsTrustIsWithdrawnIsRefusedAlsoWhenTheNetworkEndsTheSession) {
    struct Moment {
        std::string name;
        std::function<void()> FakeTrust::*hook;
    };
    const std::vector<Moment> moments{
        {"while its grant decides", &FakeTrust::beforeCheck},
        {"just after its grant passed", &FakeTrust::afterCheck},
    };
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.name);
        auto pair = sessionPair();
        std::shared_ptr<FakeTrust> trust;
        pair.responder->bindTrust(authorizerInto(trust));
        // Left unread, so that the initiator's close resets the connection.
        pair.responder->send(wire::Hello({2}));
        pair.initiator->send(wire::Hello({2}));
        const auto endAndWithdraw = [&] {
            pair.initiator.reset();
            // A write into the reset connection ends the session for the network, with the receive
            // still under way.
            std::exception_ptr ended;
            for (int i = 0; i < 100 && !ended; ++i) {
                ended = failureOf([&] { pair.responder->send(wire::Hello({2})); });
            }
            ASSERT_NE(ended, nullptr);
            EXPECT_EQ(runtime::typeNameOf(ended), "TransportException") << messageOf(ended);
            trust->revoked = true; // marked; its callback has not run
        };
        // The receive's first check, before it reads, passes; the next one is the delivery's.
        (*trust).*moment.hook = [&] { (*trust).*moment.hook = endAndWithdraw; };
        const auto failure = failureOf([&] { pair.responder->receive(); });
        ASSERT_NE(failure, nullptr) << "the message was handed out";
        EXPECT_EQ(runtime::typeNameOf(failure), "TrustRevoked") << messageOf(failure);
    }
}

TEST(SecureSessionTest, TransferControlOnVersionTwoAndPairingMessagesOnAPairingSessionPassBothWays) {
    const wire::TransferCancel cancel(wire::TransferBinding("t-1", std::string(64, 'b')));
    auto v2 = sessionPair(SessionConfig(), SessionConfig(), 2);
    v2.initiator->send(cancel);
    const auto received = v2.responder->receive();
    ASSERT_NE(dynamic_cast<const wire::TransferCancel*>(received.get()), nullptr);
    EXPECT_EQ(*dynamic_cast<const wire::TransferCancel*>(received.get()), cancel);

    auto pairing = sessionPair(SessionConfig(), SessionConfig(), 1, true);
    pairing.initiator->send(wire::PairRequest(std::vector<std::uint8_t>(32, 1), "Masa"));
    EXPECT_NE(dynamic_cast<const wire::PairRequest*>(pairing.responder->receive().get()), nullptr);
    pairing.responder->send(wire::PairAccept(std::vector<std::uint8_t>(32, 2), "Dizüstü"));
    EXPECT_NE(dynamic_cast<const wire::PairAccept*>(pairing.initiator->receive().get()), nullptr);
}

TEST(SecureSessionTest, TrustedIdentityNeedsVersionTwoAndABinding) {
    auto v1 = sessionPair(SessionConfig(), SessionConfig(), 1);
    EXPECT_EQ(messageOf(failureOf([&] { v1.initiator->trustedIdentity(); })), "general transfers require protocol v2");
    auto v2 = sessionPair();
    EXPECT_EQ(runtime::typeNameOf(failureOf([&] { v2.initiator->trustedEpoch(); })), "TrustRevoked");
    // Neither refusal ends the session.
    v2.initiator->send(wire::Hello({2}));
    EXPECT_EQ(v2.responder->receive()->typeCode(), wire::Hello::kTypeCode);
}

} // namespace
} // namespace tandrel::session
