/*
 * Replays recorded Noise handshakes from a JSON file against HandshakeState and compares the
 * results byte for byte. For each vector whose protocol name matches one of the listed patterns,
 * both parties are built from the vector's own keys, ephemerals included, so the output is fully
 * determined. One side writes each message and the other reads it; once the handshake messages are
 * used up, both sides split and the remaining messages run through the resulting cipher states.
 * The steps must run in file order, because each message depends on the state the previous ones
 * left.
 */
#include "noise/HandshakeState.h"

#include "JsonReader.h"
#include "core/crypto/TestBytes.h"
#include "crypto/X25519.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <sstream>

namespace tandrel::noise {
namespace {

using testing::fromHex;
using testing::JsonValue;

JsonValue loadVectors() {
    std::ifstream in(std::string(TANDREL_TESTDATA_DIR) + "/noise/cacophony-25519-chachapoly-blake2b.json");
    std::ostringstream text;
    text << in.rdbuf();
    return testing::JsonReader::parse(text.str());
}

// The vector files give private keys only; the public key is the private key times the base point.
KeyPair keyPairOf(const std::string& privateHex) {
    std::vector<std::uint8_t> basePoint(32, 0);
    // X25519 reads the coordinate in little-endian order, so the base point 9 is the byte 9
    // followed by 31 zeros.
    basePoint[0] = 9;
    auto privateKey = fromHex(privateHex);
    const auto product = crypto::X25519::dh(privateKey, basePoint);
    return KeyPair({product.bytes().begin(), product.bytes().end()}, std::move(privateKey));
}

// An absent field becomes nullopt rather than an empty vector, which keeps "no key known" apart
// from a key value.
std::optional<std::vector<std::uint8_t>> optionalHex(const JsonValue& vector, const std::string& key) {
    if (!vector.has(key)) {
        return std::nullopt;
    }
    return fromHex(vector.at(key).text);
}

// Builds one side from the fields that start with init_ or resp_. The static key, remote static
// key and pre-shared key depend on the pattern and may be absent; the prologue and the ephemeral
// key are read unconditionally, so a vector must have them.
HandshakeState party(const JsonValue& vector, Pattern pattern, bool initiator) {
    const std::string side = initiator ? "init_" : "resp_";
    std::optional<KeyPair> localStatic;
    if (vector.has(side + "static")) {
        localStatic.emplace(keyPairOf(vector.at(side + "static").text));
    }
    std::optional<std::vector<std::uint8_t>> psk;
    if (vector.has(side + "psks")) {
        const auto& psks = vector.at(side + "psks").items;
        // An ASSERT would not compile here, since gtest's fatal assertions need a function that
        // returns void.
        EXPECT_EQ(psks.size(), 1u);
        psk = fromHex(psks.at(0).text);
    }
    // The generator hands out the vector's one ephemeral key and refuses a second call.
    auto ephemerals = std::make_shared<std::deque<KeyPair>>();
    ephemerals->push_back(keyPairOf(vector.at(side + "ephemeral").text));
    // The queue is held by shared pointer so that copies of the generator draw from the same one.
    // With a queue of its own, each copy could hand out the same ephemeral key again.
    auto generator = [ephemerals] {
        if (ephemerals->empty()) {
            throw std::logic_error("no more ephemeral keys in the vector");
        }
        auto next = ephemerals->front();
        ephemerals->pop_front();
        return next;
    };
    return HandshakeState(pattern, initiator, fromHex(vector.at(side + "prologue").text), std::move(localStatic),
                          optionalHex(vector, side + "remote_static"), std::move(psk), generator);
}

TEST(NoiseVectors, EveryPatternMatchesByteForByte) {
    const auto file = loadVectors();
    const std::pair<const char*, Pattern> patterns[] = {
        {"NN", Pattern::NN}, {"NNpsk0", Pattern::NNpsk0}, {"IK", Pattern::IK}, {"XX", Pattern::XX}};
    std::size_t matched = 0;
    for (const auto& vector : file.at("vectors").items) {
        const auto& name = vector.at("protocol_name").text;
        for (const auto& [patternText, pattern] : patterns) {
            if (name != protocolName(pattern)) {
                continue;
            }
            SCOPED_TRACE(patternText);
            ++matched;
            auto initiator = party(vector, pattern, true);
            auto responder = party(vector, pattern, false);
            const auto& steps = vector.at("messages").items;
            const std::size_t handshakeMessages = messages(pattern).size();
            // Strictly more steps than handshake messages guarantees at least one transport
            // message, without which the hash check and the split below would not be reached.
            ASSERT_GT(steps.size(), handshakeMessages);
            // These live outside the message loop because a cipher state's nonce must carry on
            // from one transport message to the next.
            std::optional<std::pair<CipherState, CipherState>> initiatorKeys;
            std::optional<std::pair<CipherState, CipherState>> responderKeys;
            for (std::size_t i = 0; i < steps.size(); ++i) {
                SCOPED_TRACE("message " + std::to_string(i + 1));
                const auto payload = fromHex(steps[i].at("payload").text);
                const auto expected = fromHex(steps[i].at("ciphertext").text);
                // Messages alternate from the initiator, through the handshake and beyond it.
                const bool fromInitiator = i % 2 == 0;
                if (i < handshakeMessages) {
                    auto& sender = fromInitiator ? initiator : responder;
                    auto& receiver = fromInitiator ? responder : initiator;
                    ASSERT_EQ(sender.writeMessage(payload), expected);
                    ASSERT_EQ(receiver.readMessage(expected), payload);
                    continue;
                }
                // Entered once, at the first transport message, when both sides have processed the
                // whole handshake.
                if (!initiatorKeys) {
                    ASSERT_TRUE(initiator.isComplete());
                    ASSERT_TRUE(responder.isComplete());
                    EXPECT_EQ(initiator.handshakeHash(), fromHex(vector.at("handshake_hash").text));
                    EXPECT_EQ(responder.handshakeHash(), initiator.handshakeHash());
                    initiatorKeys = initiator.split();
                    responderKeys = responder.split();
                }
                // On both sides the first cipher state carries initiator-to-responder traffic and
                // the second the reverse. After a three-message handshake the first transport
                // message has i = 3, so it comes from the responder and uses the second.
                auto& send = fromInitiator ? initiatorKeys->first : responderKeys->second;
                auto& receive = fromInitiator ? responderKeys->first : initiatorKeys->second;
                ASSERT_EQ(send.encryptWithAd({}, payload), expected);
                ASSERT_EQ(receive.decryptWithAd({}, expected), payload);
            }
        }
    }
    // Vectors that match no pattern are skipped silently, so without this count a file lacking
    // them would pass with nothing tested.
    EXPECT_EQ(matched, 4u);
}

} // namespace
} // namespace tandrel::noise
