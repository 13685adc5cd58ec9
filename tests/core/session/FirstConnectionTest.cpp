/*
 * Tests the first connection between two devices that do not know each other: the code derived
 * from the handshake hash, the users' answers, and the sessions that follow. Responder accepts the
 * socket and reads the mode byte. FirstConnectionRun builds on it to run both real sides at once,
 * and RawResponder uses it to play one side by hand with its own cipher states. Each side blocks
 * until its user answers, so connections run through std::async while the test thread scripts the
 * users. Results and exceptions come back through the futures.
 */
#include "Failures.h"
#include "ScriptedUser.h"

#include "crypto/X25519.h"
#include "noise/HandshakeState.h"
#include "runtime/ManualClock.h"
#include "session/FirstConnection.h"
#include "session/NoiseFrame.h"
#include "session/PairingVerificationFailed.h"
#include "session/TcpListener.h"
#include "session/VerificationCode.h"
#include "wire/Hello.h"
#include "wire/LogicalFraming.h"
#include "wire/MsgCodec.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace tandrel::session {
namespace {

using testing::failureOf;
using testing::messageOf;
using testing::ScriptedUser;

// Pads the given bytes up to the full hash size, so a test can choose the leading bytes and fill
// the rest with one value.
std::vector<std::uint8_t> hashStartingWith(std::vector<std::uint8_t> first, std::uint8_t rest = 0) {
    first.resize(kHandshakeHashSize, rest);
    return first;
}

TEST(VerificationCodeTest, WorkedCodesAndRefusedHashSizes) {
    struct Row {
        std::string name;
        std::vector<std::uint8_t> hash;
        std::string code;
    };
    // The first ten bytes are 80 bits, read as sixteen groups of five and written in fours. For 0,
    // 1, 2, 3, 4 the groups are 0, 0, 0, 16, 4, 0, 24, 4, which gives 000G-40R4. A lone top bit
    // makes the first group 16, hence G, and a group of all ones is 31, hence Z.
    const Row rows[] = {
        {"counting bytes", hashStartingWith({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), "000G-40R4-0M30-E209"},
        {"bytes after the tenth do not count", hashStartingWith({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0xEE),
         "000G-40R4-0M30-E209"},
        {"top bit only", hashStartingWith({0x80}), "G000-0000-0000-0000"},
        {"all ones", hashStartingWith(std::vector<std::uint8_t>(10, 0xFF)), "ZZZZ-ZZZZ-ZZZZ-ZZZZ"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(verificationCode(row.hash), row.code);
    }
    // 63 and 65 lie on either side of BLAKE2b's 64-byte output, and 32 is the length of a shorter
    // common hash. Each is refused, never padded or cut to size.
    for (const std::size_t size : {std::size_t{0}, std::size_t{32}, std::size_t{63}, std::size_t{65}}) {
        SCOPED_TRACE(size);
        const auto failure = failureOf([&] { verificationCode(std::vector<std::uint8_t>(size)); });
        EXPECT_EQ(messageOf(failure), "expected BLAKE2b handshake hash");
        EXPECT_EQ(runtime::typeNameOf(failure), "ArgumentError");
    }
}

TEST(VerificationCodeTest, ChallengeTextNeverShowsTheCode) {
    // The text names the remote device by the first four bytes of its key and leaves the code out,
    // so printing a challenge does not reveal it.
    const PairingChallenge challenge("ABCD-EFGH-JKMN-PQRS",
                                     device::DeviceIdentity(std::vector<std::uint8_t>(32, 0xAB)));
    EXPECT_EQ(challenge.toString(), "PairingChallenge(remote=DeviceIdentity(abababab...))");
}

// A responder that accepts one connection, reads its mode byte and answers the handshake.
struct Responder {
    // Bound as soon as the struct exists, so an initiator can be given the endpoint before
    // anything calls accept.
    std::unique_ptr<TcpListener> listener = TcpListener::bind("127.0.0.1", 0);
    KeyPair identity = crypto::X25519::keyPair();

    device::DeviceEndpoint endpoint() const { return {"127.0.0.1", listener->boundPort()}; }

    std::unique_ptr<TcpSocket> acceptMode3() {
        auto socket = listener->accept();
        // Bounds the wait if the peer connects and then sends nothing, so a broken test ends with
        // a failure instead of hanging.
        socket->setReadTimeout(10'000);
        std::array<std::uint8_t, 1> mode{};
        socket->readFully(mode);
        // The mode byte has to be consumed before the handshake frames that follow it. EXPECT is
        // used because ASSERT returns without a value, which this function cannot do.
        EXPECT_EQ(mode[0], 3);
        return socket;
    }

    // Performs only the handshake. The caller's user is not asked until verify is called on the
    // returned object.
    std::unique_ptr<PendingFirstConnection> respond(const SessionConfig& config) {
        auto socket = acceptMode3();
        return FirstConnection::respond(socket, identity, config);
    }
};

// Both sides of one first connection, each with its own user, run at once.
struct FirstConnectionRun {
    explicit FirstConnectionRun(SessionConfig config = SessionConfig()) : config(std::move(config)) {
        // Both tasks reach the members through this, so they start in the constructor body, when
        // every member exists. The parameter of the same name has been moved from, which is why
        // they read this->config.
        initiator = std::async(std::launch::async, [this] {
            return FirstConnection::connect(responder.endpoint(), initiatorIdentity, initiatorUser.comparison(),
                                            this->config);
        });
        responded = std::async(std::launch::async, [this] {
            auto pending = responder.respond(this->config);
            return pending->verify(responderUser.comparison());
        });
    }

    SessionConfig config;
    Responder responder;
    KeyPair initiatorIdentity = crypto::X25519::keyPair();
    ScriptedUser initiatorUser;
    ScriptedUser responderUser;
    // The futures come last so that they are destroyed first. A future from std::async waits for
    // its task when destroyed, and the tasks still use the members above.
    std::future<VerifiedConnection> initiator;
    std::future<VerifiedConnection> responded;
};

TEST(FirstConnectionTest, BothUsersAcceptTheSameCodeAndGetVersionTwoSessions) {
    FirstConnectionRun run;
    const auto initiatorSees = run.initiatorUser.shown();
    const auto responderSees = run.responderUser.shown();
    ASSERT_TRUE(initiatorSees && responderSees);
    EXPECT_EQ(initiatorSees->code(), responderSees->code());
    // Sixteen symbols and three hyphens.
    EXPECT_EQ(initiatorSees->code().size(), 19U);
    // Each side must show the other's key, not its own, which also proves that the keys were
    // exchanged the right way round.
    EXPECT_EQ(initiatorSees->remoteIdentity(), device::DeviceIdentity(run.responder.identity.publicKey()));
    EXPECT_EQ(responderSees->remoteIdentity(), device::DeviceIdentity(run.initiatorIdentity.publicKey()));

    run.responderUser.answer(true);
    run.initiatorUser.answer(true);
    auto initiator = run.initiator.get();
    auto responder = run.responded.get();
    EXPECT_EQ(initiator.remoteIdentity, device::DeviceIdentity(run.responder.identity.publicKey()));
    EXPECT_EQ(responder.remoteIdentity, device::DeviceIdentity(run.initiatorIdentity.publicKey()));
    EXPECT_EQ(initiator.session->protocolVersion(), 2);
    EXPECT_EQ(responder.session->protocolVersion(), 2);
    // One message in each direction checks both cipher states of each session, since sending and
    // receiving use separate keys.
    initiator.session->send(wire::Hello({2}));
    EXPECT_EQ(*dynamic_cast<const wire::Hello*>(responder.session->receive().get()), wire::Hello({2}));
    responder.session->send(wire::Hello({1}));
    EXPECT_EQ(*dynamic_cast<const wire::Hello*>(initiator.session->receive().get()), wire::Hello({1}));
}

// A future can be read only once, so the result is gone after this call. A connection that
// succeeded gives "no failure", which matches none of the expected reasons.
std::string outcomeOf(std::future<VerifiedConnection>& result) {
    return messageOf(failureOf([&] { result.get(); }));
}

TEST(FirstConnectionTest, RejectionsEndBothSidesWithTheirReasons) {
    struct Row {
        std::string name;
        std::function<void(FirstConnectionRun&)> script;
        std::string initiatorOutcome;
        std::string responderOutcome;
        // True where the rejection came from the other side while the initiator had not answered
        // yet, so there was still an open prompt to take back.
        bool initiatorPromptWithdrawn;
    };
    const Row rows[] = {
        {"initiator rejects while the responder waits",
         [](FirstConnectionRun& run) {
             // The responder's prompt has to be open before the rejection, or the check that it is
             // withdrawn would prove nothing.
             ASSERT_TRUE(run.responderUser.shown());
             run.initiatorUser.answer(false);
             EXPECT_TRUE(run.responderUser.withdrawn());
         },
         "pairing verification failed: LOCAL_REJECTED", "pairing verification failed: REMOTE_REJECTED", false},
        {"responder accepts first, then the initiator rejects",
         [](FirstConnectionRun& run) {
             ASSERT_TRUE(run.initiatorUser.shown());
             // An acceptance already given does not settle the pairing. The later rejection still
             // ends both sides, and the responder reports it as remote.
             run.responderUser.answer(true);
             run.initiatorUser.answer(false);
         },
         "pairing verification failed: LOCAL_REJECTED", "pairing verification failed: REMOTE_REJECTED", false},
        {"responder rejects while the initiator's prompt is open",
         [](FirstConnectionRun& run) {
             ASSERT_TRUE(run.initiatorUser.shown());
             run.responderUser.answer(false);
         },
         "pairing verification failed: REMOTE_REJECTED", "pairing verification failed: LOCAL_REJECTED", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FirstConnectionRun run;
        // A failed ASSERT inside a script leaves only the script, so the outcomes below are still
        // compared.
        row.script(run);
        EXPECT_EQ(outcomeOf(run.initiator), row.initiatorOutcome);
        EXPECT_EQ(outcomeOf(run.responded), row.responderOutcome);
        if (row.initiatorPromptWithdrawn) {
            EXPECT_TRUE(run.initiatorUser.withdrawn());
        }
    }
}

TEST(FirstConnectionTest, NobodyAnswersWithinTheWindowOnTheClock) {
    // Time in this test moves only when the test advances it, so the window can run out without
    // any real waiting.
    auto clock = std::make_shared<runtime::ManualClock>(1'000'000);
    FirstConnectionRun run(SessionConfig(10'000, 30'000, 10'000, clock));
    ASSERT_TRUE(run.initiatorUser.shown());
    ASSERT_TRUE(run.responderUser.shown());
    // One confirmation window on each side.
    ASSERT_TRUE(clock->awaitWaiters(2));
    clock->advance(60'000);
    // The exception is kept because both its message and its type are checked, and the future
    // gives it up only once.
    const auto initiatorFailure = failureOf([&] { run.initiator.get(); });
    EXPECT_EQ(messageOf(initiatorFailure), "pairing verification failed: TIMED_OUT");
    EXPECT_EQ(runtime::typeNameOf(initiatorFailure), "PairingVerificationFailed");
    EXPECT_EQ(outcomeOf(run.responded), "pairing verification failed: TIMED_OUT");
    EXPECT_TRUE(run.initiatorUser.withdrawn());
    EXPECT_TRUE(run.responderUser.withdrawn());
}

// The responder's half of an XX handshake done by hand, so the test holds its cipher states.
struct RawResponder {
    Responder responder;
    KeyPair initiatorIdentity = crypto::X25519::keyPair();
    std::unique_ptr<TcpSocket> socket;
    noise::CipherState sending;
    noise::CipherState receiving;

    // The initiator of the tested code, connecting to this responder for `user`.
    std::future<VerifiedConnection> initiate(ScriptedUser& user) {
        // The task holds a reference to user, so the caller declares the user before the future.
        // The future is then destroyed first and waits for the task.
        return std::async(std::launch::async, [this, &user] {
            return FirstConnection::connect(responder.endpoint(), initiatorIdentity, user.comparison(),
                                            SessionConfig());
        });
    }

    // Plays the responder's part of XX: read message 1, write message 2, read message 3. The
    // prologue has to match the initiator's, or the handshake fails to authenticate.
    void handshake(std::vector<std::uint8_t> payload = {}) {
        socket = responder.acceptMode3();
        noise::HandshakeState state(noise::Pattern::XX, false, FirstConnection::prologue(), responder.identity);
        state.readMessage(readNoiseMessage(*socket));
        writeNoiseMessage(*socket, state.writeMessage(payload));
        // An initiator that refuses the payload sends no third message, so reading on would only
        // fail. The cipher states are left unset in this case.
        if (!payload.empty()) {
            return;
        }
        state.readMessage(readNoiseMessage(*socket));
        auto [first, second] = state.split();
        // Noise gives the first state of a split to traffic from initiator to responder. This is
        // the responder, so it receives with the first and sends with the second.
        receiving = std::move(first);
        sending = std::move(second);
    }
};

// A valid confirmation is one byte plus a 16-byte tag, 17 bytes in all. The rows break one rule at
// a time: 16 and 18 bytes fail on size, 17 arbitrary bytes fail authentication, and an encrypted 2
// passes both and fails on its value.
TEST(FirstConnectionTest, ConfirmationFramesThatAreNotOneAuthenticByte) {
    struct Row {
        std::string name;
        // Given the real sending state, so that a row can build a frame which decrypts correctly
        // and is wrong only in its content.
        std::function<std::vector<std::uint8_t>(noise::CipherState&)> frame;
        std::string outcome;
    };
    const Row rows[] = {
        {"16 bytes", [](noise::CipherState&) { return std::vector<std::uint8_t>(16, 1); },
         "invalid pairing confirmation size"},
        {"18 bytes",
         [](noise::CipherState& sending) {
             return sending.encryptWithAd({}, std::vector<std::uint8_t>{1, 1});
         },
         "invalid pairing confirmation size"},
        {"byte 2", [](noise::CipherState& sending) { return sending.encryptWithAd({}, std::vector<std::uint8_t>{2}); },
         "invalid pairing confirmation"},
        {"17 bytes that fail authentication", [](noise::CipherState&) { return std::vector<std::uint8_t>(17, 9); },
         "pairing confirmation authentication failed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RawResponder raw;
        ScriptedUser user;
        auto initiator = raw.initiate(user);
        raw.handshake();
        // The bad frame is sent only once the prompt is open, so the test can see it withdrawn.
        ASSERT_TRUE(user.shown());
        writeNoiseMessage(*raw.socket, row.frame(raw.sending));
        EXPECT_EQ(outcomeOf(initiator), row.outcome);
        // The prompt was withdrawn and nothing was sent: the socket was closed without a byte.
        EXPECT_TRUE(user.withdrawn());
        std::array<std::uint8_t, 1> any{};
        EXPECT_EQ(runtime::typeNameOf(failureOf([&] { raw.socket->readFully(any); })), "EndOfStream");
    }
}

TEST(FirstConnectionTest, SessionMessagesFollowTheConfirmationAtNonceOne) {
    RawResponder raw;
    ScriptedUser user;
    auto initiator = raw.initiate(user);
    raw.handshake();
    // Sent before the local user has answered, so the initiator has to hold the remote acceptance
    // until its own arrives. It uses up nonce 0 of the sending state.
    writeNoiseMessage(*raw.socket, raw.sending.encryptWithAd({}, std::vector<std::uint8_t>{1}));
    user.answer(true);
    auto verified = initiator.get();
    // Decrypting moves the receiving state from nonce 0 to 1. The session must carry on from there
    // with the same keys, because starting again at 0 would reuse a nonce.
    const auto confirmation = raw.receiving.decryptWithAd({}, readNoiseMessage(*raw.socket));
    EXPECT_EQ(confirmation, std::vector<std::uint8_t>{1});
    verified.session->send(wire::Hello({2}));
    // The session's first frame opens with the receiving state that the confirmation moved to nonce 1.
    EXPECT_EQ(raw.receiving.n(), 1U);
    wire::LogicalFraming::Assembler assembler;
    // The decrypted bytes still have the logical framing around them. The assembler returns a
    // message once it is complete, and this short Hello fits in one frame.
    const auto whole = assembler.feed(raw.receiving.decryptWithAd({}, readNoiseMessage(*raw.socket)));
    ASSERT_TRUE(whole);
    EXPECT_EQ(*dynamic_cast<const wire::Hello*>(wire::MsgCodec::instance().decode(*whole).get()), wire::Hello({2}));
}

TEST(FirstConnectionTest, HandshakePayloadsMustBeEmptyBothWays) {
    {
        SCOPED_TRACE("responder's message 2 carries a payload");
        RawResponder raw;
        ScriptedUser user;
        auto initiator = raw.initiate(user);
        // One byte is enough to count as a payload, and it makes the raw side stop after message
        // 2.
        raw.handshake({'x'});
        EXPECT_EQ(outcomeOf(initiator), "first connection handshake payload must be empty");
        EXPECT_FALSE(user.asked());
    }
    {
        SCOPED_TRACE("initiator's message 1 carries a payload");
        Responder responder;
        // The exception is captured inside the task and returned as its result, so the test thread
        // can read it after playing the initiator.
        auto responded =
            std::async(std::launch::async, [&] { return failureOf([&] { responder.respond(SessionConfig()); }); });
        auto socket = TcpSocket::connect("127.0.0.1", responder.listener->boundPort(), 5'000);
        noise::HandshakeState state(noise::Pattern::XX, true, FirstConnection::prologue(), crypto::X25519::keyPair());
        const std::array<std::uint8_t, 1> mode{3};
        // The mode byte goes out bare, ahead of the first Noise frame, since the responder reads
        // it before starting the handshake.
        socket->writeFully(mode);
        writeNoiseMessage(*socket, state.writeMessage(std::vector<std::uint8_t>{'x'}));
        EXPECT_EQ(messageOf(responded.get()), "first connection handshake payload must be empty");
    }
}

TEST(FirstConnectionTest, SecondVerifyIsRefusedAndLeavesTheFirstRunning) {
    Responder responder;
    KeyPair identity = crypto::X25519::keyPair();
    ScriptedUser initiatorUser;
    ScriptedUser responderUser;
    auto initiator = std::async(std::launch::async, [&] {
        return FirstConnection::connect(responder.endpoint(), identity, initiatorUser.comparison(), SessionConfig());
    });
    // respond needs the initiator's messages to make progress, so the initiator is already running
    // on its own thread by now.
    auto pending = responder.respond(SessionConfig());
    auto first = std::async(std::launch::async, [&] { return pending->verify(responderUser.comparison()); });
    // Waiting for the prompt guarantees that the first verify has begun. Otherwise the second call
    // could get in ahead and become the accepted one.
    ASSERT_TRUE(responderUser.shown());
    ScriptedUser intruder;
    const auto second = failureOf([&] { pending->verify(intruder.comparison()); });
    EXPECT_EQ(messageOf(second), "pairing verification already started");
    EXPECT_EQ(runtime::typeNameOf(second), "StateError");
    EXPECT_FALSE(intruder.asked());
    // The answers come after the refusal, so the two sessions below prove that the refused call
    // did not disturb the running one.
    responderUser.answer(true);
    initiatorUser.answer(true);
    EXPECT_EQ(first.get().session->protocolVersion(), 2);
    EXPECT_EQ(initiator.get().session->protocolVersion(), 2);
}

TEST(FirstConnectionTest, RefusedWindowClosesTheSocket) {
    Responder responder;
    KeyPair identity = crypto::X25519::keyPair();
    ScriptedUser initiatorUser;
    auto initiator = std::async(std::launch::async, [&] {
        return FirstConnection::connect(responder.endpoint(), identity, initiatorUser.comparison(), SessionConfig());
    });
    auto pending = responder.respond(SessionConfig());
    ScriptedUser user;
    // A window of 0 is refused before the user is asked. The object is still alive at this point,
    // so the closed socket seen below comes from the failed verify and not from its destructor.
    EXPECT_EQ(messageOf(failureOf([&] { pending->verify(user.comparison(), 0); })), "invalid TCP timeout");
    EXPECT_FALSE(user.asked());
    // The initiator's read of the confirmation ends with the closed connection.
    EXPECT_EQ(runtime::typeNameOf(failureOf([&] { initiator.get(); })), "EndOfStream");
}

} // namespace
} // namespace tandrel::session
