/*
 * Runs complete handshakes for the supported patterns and checks what both sides can see:
 * payloads, message sizes, static keys, the final hash and the transport ciphers. Two parties take
 * turns writing and reading until the pattern is used up. After that both hold the same hash, and
 * each can split once into a sending and a receiving cipher. Other tests make calls out of turn,
 * too large or too early and check that the handshake can still go on.
 */
#include "noise/HandshakeState.h"

#include "HandshakeParties.h"
#include "core/crypto/TestBytes.h"
#include "noise/NoiseException.h"

#include <gtest/gtest.h>

namespace tandrel::noise {
namespace {

using testing::ascii;
using testing::HandshakeParties;
using testing::kAllPatterns;

TEST(HandshakeState, EveryPatternCompletesAndCarriesTransportBothWays) {
    for (Pattern pattern : kAllPatterns) {
        SCOPED_TRACE(protocolName(pattern));
        HandshakeParties parties(pattern);
        const auto count = messages(pattern).size();
        for (std::size_t i = 0; i < count; ++i) {
            // Checked before each message, so a handshake that completes too early is noticed.
            EXPECT_FALSE(parties.initiator.isComplete());
            // Payloads of every message arrive unchanged, empty ones included.
            const auto payload = i == 1 ? std::vector<std::uint8_t>{} : ascii("payload " + std::to_string(i));
            const auto message = parties.sender(i).writeMessage(payload);
            EXPECT_EQ(parties.receiver(i).readMessage(message), payload);
        }
        // Asserted rather than expected, because the hash and the split below throw on an
        // incomplete handshake.
        ASSERT_TRUE(parties.initiator.isComplete());
        ASSERT_TRUE(parties.responder.isComplete());
        EXPECT_EQ(parties.initiator.handshakeHash(), parties.responder.handshakeHash());
        EXPECT_EQ(parties.initiator.handshakeHash().size(), 64u);

        auto [initiatorSend, initiatorReceive] = parties.initiator.split();
        // Both sides get the pair in the same order, with the initiator-to-responder cipher first.
        // The responder therefore receives with the first and sends with the second.
        auto [responderReceive, responderSend] = parties.responder.split();
        for (int round = 0; round < 3; ++round) {
            const auto up = ascii("to responder " + std::to_string(round));
            EXPECT_EQ(responderReceive.decryptWithAd({}, initiatorSend.encryptWithAd({}, up)), up);
            const auto down = ascii("to initiator " + std::to_string(round));
            EXPECT_EQ(initiatorReceive.decryptWithAd({}, responderSend.encryptWithAd({}, down)), down);
        }
        // Each round seals one frame in this direction, so three rounds leave the counter at 3.
        EXPECT_EQ(initiatorSend.n(), 3u);
    }
}

TEST(HandshakeState, EmptyPayloadMessageSizes) {
    struct Row {
        Pattern pattern;
        std::vector<std::size_t> sizes;
    };
    // An ephemeral key takes 32 bytes, a sealed static key 32 + 16 = 48 and an empty sealed
    // payload 16. NN gives 32, then 32 + 16 = 48. The pre-shared key already adds a tag to the
    // first NNpsk0 message. IK message 1 is 32 + 48 + 16 = 96, as is XX message 2, and XX message
    // 3 is 48 + 16 = 64.
    const Row rows[] = {
        {Pattern::NN, {32, 48}}, {Pattern::NNpsk0, {48, 48}}, {Pattern::IK, {96, 48}}, {Pattern::XX, {32, 96, 64}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(protocolName(row.pattern));
        // Two separate pairs are needed because each exchange advances the handshake, so one
        // message cannot be sent both with and without a payload.
        HandshakeParties empty(row.pattern);
        HandshakeParties withPayload(row.pattern);
        for (std::size_t i = 0; i < row.sizes.size(); ++i) {
            EXPECT_EQ(empty.exchange(i).size(), row.sizes[i]);
            // A payload adds just its own length; where there is a tag, the empty payload has one
            // as well.
            EXPECT_EQ(withPayload.exchange(i, ascii("12345")).size(), row.sizes[i] + 5);
        }
    }
}

TEST(HandshakeState, RemoteStaticKeyBecomesKnownWhenThePatternSendsIt) {
    struct Row {
        Pattern pattern;
        // Per message: whether initiator and responder know the peer's static key after it.
        std::vector<std::pair<bool, bool>> knownAfter;
        bool initiatorKnowsAtStart;
    };
    // In IK the initiator starts with the responder's key, and message 1 delivers its own. In XX
    // message 2 carries the responder's key and message 3 the initiator's, so the initiator learns
    // its peer's key one message earlier.
    const Row rows[] = {
        {Pattern::NN, {{false, false}, {false, false}}, false},
        {Pattern::NNpsk0, {{false, false}, {false, false}}, false},
        {Pattern::IK, {{true, true}, {true, true}}, true},
        {Pattern::XX, {{false, false}, {true, false}, {true, true}}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(protocolName(row.pattern));
        HandshakeParties parties(row.pattern);
        EXPECT_EQ(parties.initiator.remoteStaticKey().has_value(), row.initiatorKnowsAtStart);
        EXPECT_FALSE(parties.responder.remoteStaticKey().has_value());
        for (std::size_t i = 0; i < row.knownAfter.size(); ++i) {
            parties.exchange(i);
            const auto initiatorKnows = parties.initiator.remoteStaticKey();
            const auto responderKnows = parties.responder.remoteStaticKey();
            EXPECT_EQ(initiatorKnows.has_value(), row.knownAfter[i].first) << "after message " << i + 1;
            EXPECT_EQ(responderKnows.has_value(), row.knownAfter[i].second) << "after message " << i + 1;
            if (initiatorKnows) {
                // Presence alone would not reveal a mixed-up key, so the value is compared with
                // the peer's real public key.
                EXPECT_EQ(*initiatorKnows, parties.responderStatic.publicKey());
            }
            if (responderKnows) {
                EXPECT_EQ(*responderKnows, parties.initiatorStatic.publicKey());
            }
        }
    }
}

TEST(HandshakeState, OutOfTurnAndOversizedCallsChangeNothing) {
    HandshakeParties parties(Pattern::XX);
    // XX message 1 is the ephemeral key and the payload, no tag: 32 + 65,504 = 65,536 bytes.
    try {
        parties.initiator.writeMessage(std::vector<std::uint8_t>(65'504, 0));
        ADD_FAILURE() << "accepted";
    } catch (const MessageTooLarge& e) {
        EXPECT_STREQ(e.what(), "Noise message size 65536 exceeds 65535 bytes");
    }
    // 32 + 65,503 = 65,535 bytes is the largest message that fits. Its success also shows that the
    // refused write did not use up the initiator's turn.
    const auto first = parties.initiator.writeMessage(std::vector<std::uint8_t>(65'503, 0));
    EXPECT_EQ(first.size(), 65'535u);
    try {
        // After message 1 it is the responder's turn, so a second write by the initiator is
        // refused.
        parties.initiator.writeMessage();
        ADD_FAILURE() << "accepted";
    } catch (const NoiseException& e) {
        EXPECT_STREQ(e.what(), "unexpected handshake direction");
    }
    // The message written above is delivered by hand, and exchange() takes over from index 1.
    // Completion shows that neither refusal disturbed the state.
    parties.responder.readMessage(first);
    parties.exchange(1);
    parties.exchange(2);
    EXPECT_TRUE(parties.initiator.isComplete());
    EXPECT_TRUE(parties.responder.isComplete());
}

TEST(HandshakeState, InjectedEphemeralsMakeTheExchangeDeterministic) {
    // All four key pairs are created once, outside the lambda, so both runs use the same keys
    // although these are random.
    const auto initiatorStatic = crypto::X25519::keyPair();
    const auto responderStatic = crypto::X25519::keyPair();
    const auto initiatorEphemeral = crypto::X25519::keyPair();
    const auto responderEphemeral = crypto::X25519::keyPair();
    const auto run = [&] {
        // The generator hands back a fixed key pair, replacing the ephemeral key that would
        // otherwise differ from run to run.
        HandshakeState initiator(Pattern::XX, true, ascii("prologue"), initiatorStatic, std::nullopt, std::nullopt,
                                 [&] { return initiatorEphemeral; });
        HandshakeState responder(Pattern::XX, false, ascii("prologue"), responderStatic, std::nullopt, std::nullopt,
                                 [&] { return responderEphemeral; });
        std::vector<std::vector<std::uint8_t>> sent;
        sent.push_back(initiator.writeMessage(ascii("one")));
        responder.readMessage(sent.back());
        sent.push_back(responder.writeMessage(ascii("two")));
        initiator.readMessage(sent.back());
        sent.push_back(initiator.writeMessage(ascii("three")));
        responder.readMessage(sent.back());
        auto transport = initiator.split().first;
        // A transport frame is included so that the keys derived by the split are compared too,
        // not just the handshake messages.
        sent.push_back(transport.encryptWithAd({}, ascii("four")));
        return sent;
    };
    EXPECT_EQ(run(), run());
}

TEST(HandshakeState, SplitOnceAndHashOnlyWhenComplete) {
    HandshakeParties parties(Pattern::NN);
    const auto check = [](auto call, const char* message) {
        try {
            call();
            ADD_FAILURE() << "accepted";
        } catch (const NoiseException& e) {
            EXPECT_STREQ(e.what(), message);
        }
    };
    // Before the first message, neither the transport ciphers nor the hash are available.
    check([&] { parties.initiator.split(); }, "handshake cannot be split");
    check([&] { parties.initiator.handshakeHash(); }, "handshake is not complete");
    parties.exchange(0);
    parties.exchange(1);
    const auto pair = parties.initiator.split();
    EXPECT_TRUE(pair.first.hasKey());
    // The split works once; a second one could hand out the same keys again with their counters
    // back at 0.
    check([&] { parties.initiator.split(); }, "handshake cannot be split");
    // The hash stays readable after the split.
    EXPECT_EQ(parties.initiator.handshakeHash(), parties.responder.handshakeHash());
    check([&] { parties.initiator.writeMessage(); }, "handshake is no longer active");
    // The responder has completed but not split, and it too refuses further messages.
    check([&] { parties.responder.readMessage({}); }, "handshake is no longer active");
}

} // namespace
} // namespace tandrel::noise
