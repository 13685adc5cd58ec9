/*
 * Drives a SecureSession into failures over a real encrypted loopback link and checks the
 * exception, its cause, the Error that the peer gets and the closure that follows. In the session
 * tests built on tables, each row gets a fresh Harness, because a failed session stays failed: the
 * session sits on one end, and RawPeer or direct writes to the responder's socket play the other.
 * Where both sides must be active at once, the peer or the session call runs on a second thread
 * that has to finish before the Harness goes. The last tests check the failure mapping around a
 * handshake and the ranges of SessionConfig, without a link.
 */
#include "Failures.h"
#include "RawPeer.h"
#include "SecuredLink.h"

#include "runtime/ManualClock.h"
#include "session/HandshakeTimeout.h"
#include "session/SecureSession.h"
#include "session/TransportException.h"
#include "wire/Chunk.h"
#include "wire/Error.h"
#include "wire/Hello.h"
#include "wire/HelloAck.h"
#include "wire/PairAccept.h"
#include "wire/PairRequest.h"
#include "wire/TransferCancel.h"
#include "wire/WireException.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace tandrel::session {
namespace {

using testing::failureOf;
using testing::ikHandshake;
using testing::messageOf;
using testing::RawPeer;

// Tells two cases apart by letter case: "None" is what the tables expect for a runtime::Failure
// without a cause, while "none" stands for an exception that is no runtime::Failure at all. The
// pointer must not be null, as std::rethrow_exception requires one that holds an exception.
std::string causeTypeOf(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const runtime::Failure& own) {
        return runtime::typeNameOf(own.cause());
    } catch (...) {
        return "none";
    }
}

const wire::TransferBinding kBinding("t-1", std::string(64, 'a'));

// A session on the initiator's end of a real link, a raw peer on the other.
struct Harness {
    explicit Harness(std::int32_t version = 2, bool pairing = false)
        : link(ikHandshake()), session(std::move(link.initiatorSocket), std::move(link.initiatorSending),
                                       std::move(link.initiatorReceiving), SessionConfig(), pairing, version),
          raw(*link.responderSocket, link.responderSending, link.responderReceiving) {
        // Bounds the peer's reads, so that a session which never answers makes the test fail
        // instead of hanging it.
        link.responderSocket->setReadTimeout(10'000);
    }
    // The next message the session hands out is `chunk`, whole.
    void expectChunk(const wire::Chunk& chunk) {
        const auto received = session.receive();
        // A fatal assertion leaves only this helper, not the test that called it. It keeps the
        // next line from dereferencing null when another type of message arrives.
        ASSERT_NE(dynamic_cast<const wire::Chunk*>(received.get()), nullptr);
        EXPECT_TRUE(*dynamic_cast<const wire::Chunk*>(received.get()) == chunk);
    }

    // The order of these members matters: the session takes its socket and cipher states out of
    // the link, so the link must be built first, and raw is built on the responder's half that
    // stays behind. Destruction runs the other way round, so the link goes last.
    testing::SecuredLink link;
    SecureSession session;
    RawPeer raw;
};

// An act must return the exception it caught, because the checks after it compare that very object
// with what the session reports later. The rows cover failures that begin at the peer as well as
// those of the session's own send, reject or use after close.
TEST(SessionFailureTest, FailureMessages) {
    struct Row {
        std::string name;
        std::int32_t version;
        // Acts on the session and returns what it threw.
        std::function<std::exception_ptr(Harness&)> act;
        std::string message;
        std::string cause;
        // The code of the Error that the peer must have received, if any.
        std::optional<wire::ErrorCode> sentError;
    };
    const Row rows[] = {
        {"operation on a cleanly closed session", 2,
         [](Harness& h) {
             h.session.close();
             return failureOf([&] { h.session.send(wire::Hello({2})); });
         },
         "session is closed", "None", std::nullopt},
        {"frame that fails to decrypt", 2,
         [](Harness& h) {
             // These 40 bytes go out in a frame without ever having been encrypted, so their
             // authentication tag cannot match.
             writeNoiseMessage(*h.link.responderSocket, std::vector<std::uint8_t>(40, 0x42));
             return failureOf([&] { h.session.receive(); });
         },
         "Noise authentication failed", "NoiseException", std::nullopt},
        {"malformed message", 2,
         [](Harness& h) {
             h.raw.sendEncoded({0x0E, 0xA0});
             return failureOf([&] { h.session.receive(); });
         },
         "protocol rejected: PROTOCOL_ERROR", "WireException", wire::ErrorCode::PROTOCOL_ERROR},
        {"declared length over the limit", 2,
         [](Harness& h) {
             // The frame is sealed properly, which gets it past decryption. Its plaintext is only
             // five bytes long, so the refusal must come from the length it declares and not from
             // a body that arrived.
             writeNoiseMessage(*h.link.responderSocket,
                               h.link.responderSending.encryptWithAd({}, std::vector<std::uint8_t>{0, 0x90, 0, 1, 0}));
             return failureOf([&] { h.session.receive(); });
         },
         "protocol rejected: TOO_LARGE", "WireException", wire::ErrorCode::TOO_LARGE},
        {"pairing request on a session that is not pairing", 2,
         [](Harness& h) {
             h.raw.send(wire::PairRequest(std::vector<std::uint8_t>(32, 7), "Masa"));
             return failureOf([&] { h.session.receive(); });
         },
         "protocol rejected: PROTOCOL_ERROR", "WireException", wire::ErrorCode::PROTOCOL_ERROR},
        {"pairing accept on a session that is not pairing", 1,
         [](Harness& h) {
             h.raw.send(wire::PairAccept(std::vector<std::uint8_t>(32, 7), "Masa"));
             return failureOf([&] { h.session.receive(); });
         },
         "protocol rejected: PROTOCOL_ERROR", "WireException", wire::ErrorCode::PROTOCOL_ERROR},
        {"transfer control received on a version-1 session", 1,
         [](Harness& h) {
             h.raw.send(wire::TransferCancel(kBinding));
             return failureOf([&] { h.session.receive(); });
         },
         "protocol rejected: PROTOCOL_ERROR", "WireException", wire::ErrorCode::PROTOCOL_ERROR},
        {"message too large to encode", 2,
         [](Harness& h) {
             // This failure arises on the session's own side, yet it ends the session as a bad
             // frame would: the checks below expect awaitClosure to return it.
             return failureOf(
                 [&] { h.session.send(wire::Error(wire::ErrorCode::TOO_LARGE, std::string(9'437'185, 'x'))); });
         },
         "message encoding failed", "WireException", std::nullopt},
        {"transfer control sent on a version-1 session", 1,
         [](Harness& h) { return failureOf([&] { h.session.send(wire::TransferCancel(kBinding)); }); },
         "message encoding failed", "WireException", std::nullopt},
        {"peer closed the connection", 2,
         [](Harness& h) {
             h.link.responderSocket->close();
             return failureOf([&] { h.session.receive(); });
         },
         "TCP end of stream after 0 bytes", "None", std::nullopt},
        {"explicit reject", 2,
         [](Harness& h) { return failureOf([&] { h.session.reject(wire::ErrorCode::NO_COMMON_VERSION); }); },
         "protocol rejected: NO_COMMON_VERSION", "None", wire::ErrorCode::NO_COMMON_VERSION},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Harness harness(row.version);
        const auto failure = row.act(harness);
        EXPECT_EQ(messageOf(failure), row.message);
        EXPECT_EQ(causeTypeOf(failure), row.cause);
        // The session sends its Error before the connection ends, so the peer can still read it
        // after the act has returned. Rows without a code read nothing here.
        if (row.sentError) {
            const auto sent = harness.raw.receive();
            ASSERT_NE(dynamic_cast<const wire::Error*>(sent.get()), nullptr);
            EXPECT_EQ(dynamic_cast<const wire::Error*>(sent.get())->code(), *row.sentError);
            // The peer learns the code alone; the cause stays with the local failure.
            EXPECT_FALSE(dynamic_cast<const wire::Error*>(sent.get())->detail().has_value());
        }
        if (row.message != "session is closed") {
            // The session ended with that very failure and hands the same object out again.
            EXPECT_EQ(harness.session.awaitClosure(), failure);
            // Comparing two exception_ptr values tests for the same exception object, not for
            // equal text, so a new exception with the same message would not pass.
            EXPECT_EQ(failureOf([&] { harness.session.receive(); }), failure);
        } else {
            // A clean close has no failure to report, so the closure is null even though the send
            // after it threw.
            EXPECT_EQ(harness.session.awaitClosure(), nullptr);
        }
        harness.session.close(); // after a failure, close returns normally
    }
}

// The frames of a large message are opened several at a time. A frame that fails to open is
// reported as it would be frame after frame: before any later read failure, and without waiting
// for frames that a peer which sent garbage may never send.
TEST(SessionFailureTest, AFrameOfALargeMessageThatFailsToOpen) {
    // A Noise message holds at most 65,535 bytes, 16 of them the tag, which leaves 65,519 for
    // plaintext. 2 MiB therefore need at least 33 frames, and the indexes 20 and 23 and the count
    // 24 below all lie inside the message.
    std::vector<std::uint8_t> data(2 * 1024 * 1024);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The value depends on the position, so misplaced data shows up in the comparison. Byte 0
        // is 0, while byte 65,519 is (458,633 + 1) mod 256 = 138; a frame put in its neighbour's
        // place would differ throughout.
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 65'519);
    }
    const wire::Chunk chunk("entry", 0, data, std::vector<std::uint8_t>(32, 1));
    const auto encoded = wire::MsgCodec::instance().encode(chunk);
    struct Row {
        std::string name;
        // The frame that is sent damaged, if any.
        std::optional<std::size_t> damaged;
        // Frames sent before the peer stops; all of them when none.
        std::optional<std::size_t> sent;
        bool closeAfter;
        std::string message;
    };
    // Frames count from 0. With 20 damaged and 24 sent, frames 0 to 19 and 21 to 23 are intact and
    // frame 24 never goes out, so the message stays incomplete.
    const Row rows[] = {
        {"every frame intact, sealed one after another", std::nullopt, std::nullopt, false, ""},
        {"a damaged frame, then the peer waits", 20, 24, false, "Noise authentication failed"},
        {"a damaged frame, then the peer closes", 20, 24, true, "Noise authentication failed"},
        {"intact frames, then the peer closes", std::nullopt, 24, true, "TCP end of stream after 0 bytes"},
        // The damaged frame is the last one sent: it is judged before the wait for the next header.
        {"the last frame sent is damaged, then the peer waits", 23, 24, false, "Noise authentication failed"},
        {"the last frame sent is damaged, then the peer closes", 23, 24, true, "Noise authentication failed"},
    };
    // Set by the peer thread and read by the test, hence atomic. It is cleared before each peer
    // starts.
    std::atomic<bool> sessionGaveUp{false};
    // Seals every part as a peer does, frame after frame, and damages one of them.
    const auto sendFrames = [&](Harness& harness, const Row& row) {
        auto parts = wire::LogicalFraming::parts(encoded);
        std::size_t index = 0;
        while (const auto part = parts.next()) {
            if (row.sent && index == *row.sent) {
                break;
            }
            // Sealing comes before the damage, so the sending counter moves on as usual and the
            // frames that follow would still open. Only the chosen frame is at fault.
            auto frame = harness.link.responderSending.encryptWithAd({}, part->bytes());
            if (row.damaged && index == *row.damaged) {
                // One flipped bit is enough, since the tag covers the whole ciphertext.
                frame[100] ^= 0x01;
            }
            try {
                writeNoiseMessage(*harness.link.responderSocket, frame);
            } catch (const TransportException&) {
                // The session already closed on the damaged frame, before the rest went out.
                sessionGaveUp = row.damaged && index > *row.damaged;
                throw;
            }
            ++index;
        }
        if (row.closeAfter) {
            harness.link.responderSocket->close();
            return;
        }
        // Waits, up to its own read time-out, for the session to give up on the message: its end
        // of stream, or a reset when it closed with frames still unread.
        std::array<std::uint8_t, 1> byte{};
        try {
            // The loop has no exit of its own and ends when a read throws. An end of stream or a
            // reset sets the flag; other failures, such as the time-out, are passed on and leave
            // it false.
            for (;;) {
                harness.link.responderSocket->readFully(byte);
            }
        } catch (const EndOfStream&) {
            sessionGaveUp = true;
        } catch (const TransportException& failure) {
            // The reset is told from other read failures by the whole message text, built with the
            // platform's own value of ECONNRESET.
            if (std::string(failure.what()) == "TCP read failed (errno " + std::to_string(ECONNRESET) + ")") {
                sessionGaveUp = true;
            } else {
                throw;
            }
        }
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Harness harness;
        sessionGaveUp = false;
        // Declared after the harness so that its destructor joins the thread first: the lambda
        // uses the harness and the row by reference, and the early continue below relies on that
        // join.
        std::jthread peer([&] {
            try {
                sendFrames(harness, row);
            } catch (const TransportException&) {
                // The session closed while frames were still going out, or it never gave up and the
                // wait timed out; then the peer closes, which ends the session's read.
            }
            harness.link.responderSocket->close();
        });
        if (row.message.empty()) {
            harness.expectChunk(chunk);
            continue;
        }
        const auto failure = failureOf([&] { harness.session.receive(); });
        EXPECT_EQ(messageOf(failure), row.message);
        EXPECT_EQ(harness.session.awaitClosure(), failure);
        // The session can fail while the peer is still writing or waiting, so the flag is final
        // only after this join.
        peer.join();
        // The message alone cannot show that the session was prompt: had it waited, the peer would
        // have timed out and closed, and the damaged frame would still be reported first. Where
        // the peer closes by itself, the flag tells nothing and is not checked.
        if (!row.closeAfter) {
            EXPECT_TRUE(sessionGaveUp.load()) << "the session waited for frames after a damaged one";
        }
    }
}

// A peer may cut a message into parts of any size up to a frame's worth: the frames of a large
// message are opened straight into their places, whatever their sizes, and a part that runs past
// the message's declared end is refused only after the frames before it were judged.
TEST(SessionFailureTest, ALargeMessageCutIntoPartsOfAnySize) {
    std::vector<std::uint8_t> data(1024 * 1024 + 3);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 13 + i / 4099);
    }
    const wire::Chunk chunk("entry", 2, data, std::vector<std::uint8_t>(32, 9));
    const auto encoded = wire::MsgCodec::instance().encode(chunk);
    const auto header = wire::LogicalFraming::lengthHeader(encoded.size());
    struct Row {
        std::string name;
        // With {1, 65'519, 1'000, 17, 40'000, 65'518} the parts end at message bytes 1,001,
        // 66,520, 67,520, 67,537, 107,537 and 173,055, and then the list starts again.
        std::vector<std::size_t> sizes; // of the parts after a first one of 1,000 message bytes, repeated
        std::size_t extra;              // bytes past the message's end in its last part
        bool lastDamaged;
        std::string failure; // none when the chunk arrives
        // The text of the cause, not its type name as in the first test; it is not checked when
        // empty.
        std::string cause;
    };
    const std::string overrun = "part overruns message length " + std::to_string(encoded.size());
    const Row rows[] = {
        {"full parts", {65'519}, 0, false, "", ""},
        {"parts of every size", {1, 65'519, 1'000, 17, 40'000, 65'518}, 0, false, "", ""},
        {"the last part runs past the end", {65'519}, 5, false, "protocol rejected: PROTOCOL_ERROR", overrun},
        // Judged as it would be frame after frame: it fails to open before its length matters.
        {"a damaged last part runs past the end", {65'519}, 5, true, "Noise authentication failed", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Harness harness;
        std::vector<std::uint8_t> bytes = encoded;
        // The header was computed from the encoded size and still declares it, so the zeros added
        // here lie past the message's end. With extra 0 nothing changes.
        bytes.resize(encoded.size() + row.extra, 0);
        std::jthread peer([&] {
            // The length header travels once, in front of the first 1,000 message bytes; the later
            // parts hold message bytes alone.
            std::vector<std::uint8_t> first(header.begin(), header.end());
            first.insert(first.end(), bytes.begin(), bytes.begin() + 1'000);
            writeNoiseMessage(*harness.link.responderSocket, harness.link.responderSending.encryptWithAd({}, first));
            std::size_t at = 1'000;
            for (std::size_t k = 0; at < bytes.size(); ++k) {
                // The last part is cut to what remains: with a size of 65,519 and 70,000 bytes
                // left, parts of 65,519 and 4,481 bytes go out.
                const std::size_t size = std::min(row.sizes[k % row.sizes.size()], bytes.size() - at);
                const std::span<const std::uint8_t> part(bytes.data() + at, size);
                auto frame = harness.link.responderSending.encryptWithAd({}, part);
                at += size;
                // The position has already moved past this part, so reaching the total size marks
                // the last frame.
                if (row.lastDamaged && at == bytes.size()) {
                    frame[0] ^= 0x01;
                }
                writeNoiseMessage(*harness.link.responderSocket, frame);
            }
        });
        if (row.failure.empty()) {
            harness.expectChunk(chunk);
            continue;
        }
        const auto failure = failureOf([&] { harness.session.receive(); });
        EXPECT_EQ(messageOf(failure), row.failure);
        if (!row.cause.empty()) {
            // Rethrowing gives access to the cause. An exception that is no runtime::Failure
            // leaves the test body and fails the test.
            try {
                std::rethrow_exception(failure);
            } catch (const runtime::Failure& own) {
                EXPECT_EQ(messageOf(own.cause()), row.cause);
            }
        }
    }
}

// The counterpart of the refusals in the first test. The pairing rows run on version 1, so the
// pairing flag is what admits them, while the transfer control needs version 2 and passes without
// that flag.
TEST(SessionFailureTest, PairingAndTransferControlMessagesComeOutWhereTheSessionAllowsThem) {
    struct Row {
        std::string name;
        std::int32_t version;
        bool pairing;
        std::function<void(RawPeer&)> send;
        std::uint8_t typeCode;
    };
    const Row rows[] = {
        {"pairing request on a pairing session", 1, true,
         [](RawPeer& p) { p.send(wire::PairRequest(std::vector<std::uint8_t>(32, 7), "Masa")); },
         wire::PairRequest::kTypeCode},
        {"pairing accept on a pairing session", 1, true,
         [](RawPeer& p) { p.send(wire::PairAccept(std::vector<std::uint8_t>(32, 7), "Masa")); },
         wire::PairAccept::kTypeCode},
        {"transfer control on a version-2 session", 2, false,
         [](RawPeer& p) { p.send(wire::TransferCancel(kBinding)); }, wire::TransferCancel::kTypeCode},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Harness harness(row.version, row.pairing);
        row.send(harness.raw);
        EXPECT_EQ(harness.session.receive()->typeCode(), row.typeCode);
    }
}

TEST(SessionFailureTest, TrustConfirmation) {
    struct Row {
        std::string name;
        // The role in the trust exchange only: the harness puts the session on the initiator's end
        // of the Noise link for either value.
        bool initiator;
        // What the raw peer does after the session's Hello (initiator) or instead of it.
        std::function<void(RawPeer&)> peer;
        std::string outcome;
        std::optional<wire::ErrorCode> sentError;
    };
    // An initiator offers version 2 alone, so an answer of 1 is refused. An Error is a possible
    // answer to its Hello and comes out as a remote error, but a responder waiting for a Hello
    // treats the same message as a protocol error and sends one back.
    const Row rows[] = {
        {"initiator gets HelloAck 2", true, [](RawPeer& p) { p.send(wire::HelloAck(2)); }, "no failure", std::nullopt},
        {"initiator gets HelloAck 1", true, [](RawPeer& p) { p.send(wire::HelloAck(1)); },
         "protocol rejected: PROTOCOL_ERROR", wire::ErrorCode::PROTOCOL_ERROR},
        {"initiator gets Error", true, [](RawPeer& p) { p.send(wire::Error(wire::ErrorCode::NO_COMMON_VERSION)); },
         "remote error: NO_COMMON_VERSION", std::nullopt},
        {"responder gets Hello with 2", false,
         [](RawPeer& p) {
             p.send(wire::Hello({1, 2}));
         },
         "no failure", std::nullopt},
        {"responder gets Hello with only 1", false, [](RawPeer& p) { p.send(wire::Hello({1})); },
         "protocol rejected: NO_COMMON_VERSION", wire::ErrorCode::NO_COMMON_VERSION},
        {"responder gets Error", false, [](RawPeer& p) { p.send(wire::Error(wire::ErrorCode::TOO_LARGE)); },
         "protocol rejected: PROTOCOL_ERROR", wire::ErrorCode::PROTOCOL_ERROR},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Harness harness;
        // The call blocks until the peer has answered, so it runs beside the test. The future is
        // declared after the harness, and its destructor waits for the task, so the session
        // outlives the call even when an assertion returns early.
        auto confirmed = std::async(std::launch::async, [&] {
            return failureOf([&] { harness.session.confirmTrustCommitted(row.initiator); });
        });
        // The peer reads messages in the order they were sent, so the Hello has to be taken off
        // first; otherwise the check for an Error at the end would find it instead.
        if (row.initiator) {
            const auto hello = harness.raw.receive();
            ASSERT_NE(dynamic_cast<const wire::Hello*>(hello.get()), nullptr);
            EXPECT_EQ(dynamic_cast<const wire::Hello*>(hello.get())->versions(), std::vector<std::int32_t>{2});
        }
        row.peer(harness.raw);
        // Waiting for the result first means that the exchange is over before the peer looks for
        // an acknowledgement or an Error.
        EXPECT_EQ(messageOf(confirmed.get()), row.outcome);
        if (!row.initiator && row.outcome == "no failure") {
            const auto ack = harness.raw.receive();
            ASSERT_NE(dynamic_cast<const wire::HelloAck*>(ack.get()), nullptr);
            EXPECT_EQ(dynamic_cast<const wire::HelloAck*>(ack.get())->version(), 2);
        }
        if (row.sentError) {
            const auto sent = harness.raw.receive();
            ASSERT_NE(dynamic_cast<const wire::Error*>(sent.get()), nullptr);
            EXPECT_EQ(dynamic_cast<const wire::Error*>(sent.get())->code(), *row.sentError);
        }
    }
}

TEST(SessionFailureTest, TrustConfirmationTimesOutOnTheClock) {
    auto clock = std::make_shared<runtime::ManualClock>(0);
    // The link stays in scope and keeps the responder's socket open but silent. If that socket
    // closed, the session would see an end of stream instead of running out of time.
    auto link = ikHandshake();
    SecureSession session(std::move(link.initiatorSocket), std::move(link.initiatorSending),
                          std::move(link.initiatorReceiving), SessionConfig(10'000, 30'000, 0, clock), false, 2);
    auto confirmed =
        std::async(std::launch::async, [&] { return failureOf([&] { session.confirmTrustCommitted(false); }); });
    // The write watch and the time limit.
    ASSERT_TRUE(clock->awaitWaiters(2));
    // The step equals the handshake limit exactly, so the limit must fire when it is reached, and
    // the idle limit of 30,000 stays out of play. Moving the clock before both waiters are there
    // could let the limit start counting from the later time.
    clock->advance(10'000);
    const auto failure = confirmed.get();
    EXPECT_EQ(messageOf(failure), "handshake timed out");
    EXPECT_EQ(causeTypeOf(failure), "TimeoutError");
}

// Failures that already describe the connection, the handshake or a cancellation keep their type,
// while an argument error is turned into a general transport failure. The type compared is that of
// the outer exception, not of its cause.
TEST(HandshakeTimeoutTest, MapsFailures) {
    struct Row {
        std::string name;
        std::function<void()> block;
        std::string message;
        std::string type;
    };
    const Row rows[] = {
        {"end of stream passes unchanged", [] { throw EndOfStream(0); }, "TCP end of stream after 0 bytes",
         "EndOfStream"},
        {"handshake rejected passes unchanged", [] { throw HandshakeRejected(); }, "handshake rejected",
         "HandshakeRejected"},
        {"argument error becomes handshake failed", [] { throw runtime::ArgumentError("bad key"); }, "handshake failed",
         "TransportException"},
        {"cancellation passes unchanged", [] { throw runtime::CancelledError(); }, "operation was cancelled",
         "CancelledError"},
    };
    const SessionConfig config;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto failure =
            failureOf([&] { withHandshakeTimeout(config, {}, [&](std::stop_token) { row.block(); }); });
        EXPECT_EQ(messageOf(failure), row.message);
        EXPECT_EQ(runtime::typeNameOf(failure), row.type);
    }
    // Without a failure, the block's own result comes back to the caller.
    EXPECT_EQ(withHandshakeTimeout(config, {}, [](std::stop_token) { return 7; }), 7);
}

TEST(SessionConfigTest, DefaultsAndRefusedTimeOuts) {
    const SessionConfig defaults;
    EXPECT_EQ(defaults.handshakeMs(), 10'000);
    EXPECT_EQ(defaults.idleMs(), 30'000);
    EXPECT_EQ(defaults.keepAliveMs(), 10'000);
    struct Row {
        std::string name;
        std::int64_t handshakeMs;
        std::int64_t idleMs;
    };
    // Each row breaks one limit and keeps the other at its default. 2,147,483,648 is 2^31, one
    // more than a signed 32-bit integer can hold.
    const Row refused[] = {
        {"handshake 0", 0, 30'000},
        {"handshake past 32 bits", 2'147'483'648, 30'000},
        {"idle 0", 10'000, 0},
        {"idle past 32 bits", 10'000, 2'147'483'648},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(messageOf(failureOf([&] { SessionConfig(row.handshakeMs, row.idleMs, 0); })), "invalid TCP timeout");
    }
    // The edges that are still accepted: a handshake limit of 1 and an idle limit of 2^31 - 1. A
    // keep-alive of 0 is kept as given, although 0 is refused for the other two.
    EXPECT_EQ(SessionConfig(1, 2'147'483'647, 0).keepAliveMs(), 0);
}

} // namespace
} // namespace tandrel::session
