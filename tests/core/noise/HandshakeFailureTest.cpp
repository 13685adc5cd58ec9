/*
 * Drives handshakes into failure and checks both the error and what the handshake allows
 * afterwards. A table row sets up two parties, performs the failing call and says which side made
 * it. Calls refused before any handshake step must leave the state usable, so the handshake is
 * then run to its end; failures inside a step must end it for good, so later calls are checked for
 * their own refusals. A second table covers constructor arguments and the order in which their
 * rules apply.
 */
#include "noise/HandshakeState.h"

#include "HandshakeParties.h"
#include "noise/NoiseException.h"
#include "runtime/Failure.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace tandrel::noise {
namespace {

using testing::HandshakeParties;

enum class Side { INITIATOR, RESPONDER };

struct FailureRow {
    const char* name;
    Pattern pattern;
    HandshakeParties::Options options;
    // Runs the handshake up to the failing call, which it makes last, on the side under test.
    std::function<void(HandshakeParties&)> act;
    // The side whose call fails, and so the one whose state is inspected afterwards.
    Side side;
    const char* typeName;
    const char* message;
    // True if the failure happens inside a step and leaves the handshake failed; false if the call
    // is refused with the state untouched.
    bool failedSet;
};

// Runs message 1, then hands the initiator the responder's message 2 after tampering with it.
std::function<void(HandshakeParties&)> tamperedReply(std::function<void(std::vector<std::uint8_t>&)> tamper) {
    // The tamper function is captured by value because the returned function is stored in a row
    // and runs long after this call has returned.
    return [tamper](HandshakeParties& p) {
        p.exchange(0);
        // Written directly instead of through exchange(), which would deliver the message before
        // it could be changed.
        auto message = p.responder.writeMessage();
        tamper(message);
        p.initiator.readMessage(message);
    };
}

std::vector<FailureRow> failureRows() {
    // The outer lambda returns the throwing generator. The generator spells out KeyPair as its
    // return type because its body has no return statement to deduce it from.
    const auto generatorFails = [] { return []() -> KeyPair { throw std::runtime_error("entropy unavailable"); }; };
    // Sizes follow from 32-byte keys and 16-byte tags. An NN first message has no tag, so 32 +
    // 65,504 = 65,536; with a pre-shared key it has one, so 32 + 65,488 + 16 = 65,536. XX message
    // 2 is a 32-byte ephemeral key, a 48-byte sealed static key and a payload tag. Cutting it to
    // 32 + 47 bytes leaves the static key one byte short, and byte 40 lies inside that key. NN
    // message 2 cut to 32 + 15 leaves one byte less than a tag.
    return {
        {"write after completion",
         Pattern::NN,
         {},
         [](auto& p) {
             // Both NN messages are run first, so the extra write meets a completed handshake.
             p.exchange(0);
             p.exchange(1);
             p.initiator.writeMessage();
         },
         Side::INITIATOR,
         "NoiseException",
         "handshake is no longer active",
         false},
        {"responder writes first",
         Pattern::XX,
         {},
         [](auto& p) { p.responder.writeMessage(); },
         Side::RESPONDER,
         "NoiseException",
         "unexpected handshake direction",
         false},
        {"initiator reads first",
         Pattern::IK,
         {},
         [](auto& p) { p.initiator.readMessage(std::vector<std::uint8_t>(48)); },
         Side::INITIATOR,
         "NoiseException",
         "unexpected handshake direction",
         false},
        {"message to write too large",
         Pattern::NN,
         {},
         [](auto& p) { p.initiator.writeMessage(std::vector<std::uint8_t>(65'504)); },
         Side::INITIATOR,
         "MessageTooLarge",
         "Noise message size 65536 exceeds 65535 bytes",
         false},
        {"keyed message to write too large",
         Pattern::NNpsk0,
         {},
         [](auto& p) { p.initiator.writeMessage(std::vector<std::uint8_t>(65'488)); },
         Side::INITIATOR,
         "MessageTooLarge",
         "Noise message size 65536 exceeds 65535 bytes",
         false},
        {"message read too large",
         Pattern::NN,
         {},
         [](auto& p) { p.responder.readMessage(std::vector<std::uint8_t>(65'536)); },
         Side::RESPONDER,
         "MessageTooLarge",
         "Noise message size 65536 exceeds 65535 bytes",
         false},
        {"31 bytes as XX message 1",
         Pattern::XX,
         {},
         [](auto& p) { p.responder.readMessage(std::vector<std::uint8_t>(31, 9)); },
         Side::RESPONDER,
         "NoiseException",
         "truncated handshake key",
         true},
        {"XX message 2 cut inside the static key",
         Pattern::XX,
         {},
         tamperedReply([](auto& m) { m.resize(32 + 47); }),
         Side::INITIATOR,
         "NoiseException",
         "truncated handshake key",
         true},
        {"XX message 2 with a flipped static key bit",
         Pattern::XX,
         {},
         tamperedReply([](auto& m) { m.at(40) ^= 0x01; }),
         Side::INITIATOR,
         "NoiseException",
         "ChaChaPoly authentication failed",
         true},
        {"NN message 2 shorter than its payload tag",
         Pattern::NN,
         {},
         tamperedReply([](auto& m) { m.resize(32 + 15); }),
         Side::INITIATOR,
         "NoiseException",
         "ciphertext shorter than authentication tag",
         true},
        {"NNpsk0 with different pre-shared keys",
         Pattern::NNpsk0,
         {.responderPsk = std::vector<std::uint8_t>(32, 0x77), .initiatorGenerator = std::nullopt},
         [](auto& p) { p.responder.readMessage(p.initiator.writeMessage()); },
         Side::RESPONDER,
         "NoiseException",
         "ChaChaPoly authentication failed",
         true},
        {"low-order ephemeral key from the peer",
         Pattern::NN,
         {},
         tamperedReply([](auto& m) { std::fill(m.begin(), m.begin() + 32, 0); }),
         Side::INITIATOR,
         "NoiseException",
         "invalid X25519 public key",
         true},
        // A failure of another kind inside a step must fail the handshake too: in NNpsk0 the
        // pre-shared key is mixed before the generator runs, so a retry would mix it twice.
        {"ephemeral generator fails after the PSK was mixed",
         Pattern::NNpsk0,
         {.responderPsk = std::nullopt, .initiatorGenerator = generatorFails()},
         [](auto& p) { p.initiator.writeMessage(); },
         Side::INITIATOR,
         "Exception",
         "entropy unavailable",
         true},
    };
}

TEST(HandshakeFailure, EveryFailureHasItsMessageAndFailsOnlyInsideAStep) {
    for (const auto& row : failureRows()) {
        SCOPED_TRACE(row.name);
        // Each row gets its own parties, since a failed handshake cannot be used again.
        HandshakeParties parties(row.pattern, row.options);
        auto& handshake = row.side == Side::INITIATOR ? parties.initiator : parties.responder;
        try {
            row.act(parties);
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            // The catch takes std::exception because the generator row throws a plain
            // std::runtime_error, which must come through with its text unchanged and the type
            // name "Exception".
            EXPECT_STREQ(e.what(), row.message);
            EXPECT_EQ(runtime::typeNameOf(e), row.typeName);
        }
        if (!row.failedSet) {
            // On a failed handshake this getter throws "handshake has failed", so returning
            // normally shows that the state was not marked as failed.
            EXPECT_NO_THROW(handshake.remoteStaticKey());
            // The refused call changed nothing: the handshake still runs to the end. These rows
            // fail before the first message or after the last.
            if (!handshake.isComplete()) {
                // The run starts at message 1 again, which works only if the refused call neither
                // took the turn nor mixed anything into one side's state.
                for (std::size_t i = 0; i < messages(row.pattern).size(); ++i) {
                    EXPECT_NO_THROW(parties.exchange(i)) << "message " << i + 1;
                }
            }
            EXPECT_TRUE(parties.initiator.isComplete());
            EXPECT_TRUE(parties.responder.isComplete());
            // Equal hashes show that both sides processed the same transcript despite the refused
            // call.
            EXPECT_EQ(parties.initiator.handshakeHash(), parties.responder.handshakeHash());
            continue;
        }
        EXPECT_FALSE(handshake.isComplete());
        // Writing and reading get the same refusal although only one of them could fit the current
        // turn, so the failed state must be checked before the direction. The hash and the split
        // report their own messages.
        const std::pair<const char*, std::function<void()>> refused[] = {
            {"handshake has failed", [&] { handshake.remoteStaticKey(); }},
            {"handshake is no longer active", [&] { handshake.writeMessage(); }},
            {"handshake is no longer active", [&] { handshake.readMessage(std::vector<std::uint8_t>(96)); }},
            {"handshake is not complete", [&] { handshake.handshakeHash(); }},
            {"handshake cannot be split", [&] { handshake.split(); }},
        };
        // Each call runs on the same failed handshake, so none of the refusals may revive it.
        for (const auto& [message, call] : refused) {
            try {
                call();
                ADD_FAILURE() << "a failed handshake went on: " << message;
            } catch (const NoiseException& e) {
                EXPECT_STREQ(e.what(), message);
            }
        }
    }
}

// Each row breaks at least one rule and names the message that must win. The IK row with both a
// pre-shared key and a missing key pair fixes the order: the pre-shared key is checked first.
TEST(HandshakeFailure, ConstructorRulesInOrder) {
    const auto pair = crypto::X25519::keyPair();
    const std::vector<std::uint8_t> key(32, 3);
    const std::vector<std::uint8_t> psk(32, 4);
    struct Row {
        const char* name;
        Pattern pattern;
        // The role matters for IK, where the initiator must be given the responder's static key
        // and the responder must not be given any.
        bool initiator;
        std::optional<KeyPair> localStatic;
        std::optional<std::vector<std::uint8_t>> remoteStatic;
        // A missing pre-shared key and one of the wrong length give the same message for NNpsk0;
        // the other patterns refuse one altogether.
        std::optional<std::vector<std::uint8_t>> psk;
        const char* message;
    };
    // For IK the local key pair is required of both roles. The initiator row without a remote key
    // therefore supplies a pair, so that only the missing remote key is left to refuse. A remote
    // key of 31 bytes is treated like an absent one.
    const Row rows[] = {
        {"NNpsk0 without a PSK", Pattern::NNpsk0, true, std::nullopt, std::nullopt, std::nullopt,
         "NNpsk0 requires a 32-byte PSK"},
        {"NNpsk0 with a 16-byte PSK", Pattern::NNpsk0, true, std::nullopt, std::nullopt,
         std::vector<std::uint8_t>(16, 1), "NNpsk0 requires a 32-byte PSK"},
        {"NN with a PSK", Pattern::NN, true, std::nullopt, std::nullopt, psk, "pattern does not accept a PSK"},
        {"IK with a PSK and no key pair: PSK first", Pattern::IK, true, std::nullopt, std::nullopt, psk,
         "pattern does not accept a PSK"},
        {"IK without a local key pair", Pattern::IK, false, std::nullopt, std::nullopt, std::nullopt,
         "IK requires a local static key pair"},
        {"IK initiator without the responder's key", Pattern::IK, true, pair, std::nullopt, std::nullopt,
         "IK initiator requires a remote static key"},
        {"IK initiator with a 31-byte responder key", Pattern::IK, true, pair, std::vector<std::uint8_t>(31, 1),
         std::nullopt, "IK initiator requires a remote static key"},
        {"IK responder given a remote key", Pattern::IK, false, pair, key, std::nullopt,
         "IK responder learns the remote static key"},
        {"XX without a local key pair", Pattern::XX, true, std::nullopt, std::nullopt, std::nullopt,
         "XX requires a local static key pair"},
        {"XX given a remote key", Pattern::XX, false, pair, key, std::nullopt, "XX learns the remote static key"},
        {"NN given a local key pair", Pattern::NN, true, pair, std::nullopt, std::nullopt,
         "pattern does not use static keys"},
        {"NNpsk0 given a remote key", Pattern::NNpsk0, false, std::nullopt, key, psk,
         "pattern does not use static keys"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            // The temporary is enough because the refusal must come from the constructor, before
            // any message is written or read.
            HandshakeState(row.pattern, row.initiator, {}, row.localStatic, row.remoteStatic, row.psk);
            ADD_FAILURE() << "accepted";
        } catch (const NoiseException& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
    }
}

} // namespace
} // namespace tandrel::noise
