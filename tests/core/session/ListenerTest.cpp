/*
 * Runs a real listener on loopback TCP ports and checks which connections it accepts, refuses,
 * drops or reports: its limits on sockets, the handshake timeout, version agreement, pairing and
 * shutdown. Scene structs build a ListeningDevice from a ListenerSetup of callbacks, and clients
 * reach it through Connector, TrustedDevices, FirstConnection or a bare socket. The listener works
 * on other threads, so a test waits with eventually, a promise or a prompt before it reads what
 * the callbacks recorded. Order matters where a failure is looked up by its index.
 */
#include "DeviceStack.h"
#include "Failures.h"
#include "LoopbackPair.h"

#include "runtime/ManualClock.h"
#include "runtime/OneShot.h"
#include "session/Connector.h"
#include "session/FirstConnection.h"
#include "session/PairingVerificationFailed.h"
#include "session/TrustedDevices.h"
#include "wire/Bye.h"
#include "wire/Error.h"
#include "wire/Hello.h"
#include "wire/HelloAck.h"
#include "wire/PairAccept.h"
#include "wire/PairRequest.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::session {
namespace {

using testing::connectFrom;
using testing::Device;
using testing::eventually;
using testing::failureOf;
using testing::ListenerSetup;
using testing::ListeningDevice;
using testing::messageOf;
using testing::ScriptedUser;
using testing::TrustedHandlerScript;

// The directory iterator holds a descriptor of its own while it runs, so the result includes it.
// Two results can be compared, but a single one is not the exact number in use outside this call.
std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// Connects from the default loopback source address, so these connections share one address's
// handshake allowance. The read timeout turns a listener that neither answers nor closes into a
// failed read instead of a hung test.
std::unique_ptr<TcpSocket> connectTo(const ListeningDevice& device) {
    auto socket = TcpSocket::connect("127.0.0.1", device.port, 5'000);
    socket->setReadTimeout(10'000);
    return socket;
}

// What the listener did with a connection that it closed: end of stream before any byte.
std::string closedWithoutReply(TcpSocket& socket) {
    // One byte of room is enough: a read that succeeds leaves no failure, so the returned text
    // then differs from both the end of stream and the reset that callers compare with.
    std::array<std::uint8_t, 1> any{};
    return messageOf(failureOf([&] { socket.readFully(any); }));
}

// A connection refused for lack of room is reset, so its device never reads the end of stream
// with which a key or a first connection is refused.
constexpr const char* kResetForRoom = "TCP read failed (errno 104)";

// What a connection from `source` meets when the listener has no room for it: the reset at its
// first read, or already at the connect when the reset overtakes the connect's return on a
// loaded machine.
std::string refusedForRoom(const std::string& source, std::int32_t port) {
    std::unique_ptr<TcpSocket> socket;
    try {
        socket = connectFrom(source, port);
    } catch (const std::runtime_error& failure) {
        return std::string_view(failure.what()).ends_with("(errno 104)") ? kResetForRoom : failure.what();
    }
    socket->setReadTimeout(10'000);
    return closedWithoutReply(*socket);
}

// A listener with a manual clock, so idle connections wait in their handshake for good.
struct RefusingScene {
    // setup() runs from the initializer list and reads clock and phoneSide, so both have to be
    // declared before phone. That order also destroys phone first, while the clock and the script
    // it was given still exist.
    RefusingScene() : phone(setup()) {}
    ListenerSetup setup() {
        auto made = testing::trustedSetup(phoneSide);
        made.config = SessionConfig(10'000, 30'000, 10'000, clock);
        return made;
    }
    std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>(0);
    TrustedHandlerScript phoneSide;
    ListeningDevice phone;
};

// The expected number of errors is carried through the whole test: refusals for room add nothing,
// the idle connection that leaves adds one, and three unknown modes and two untrusted keys add
// five.
TEST(ListenerTest, RefusesThe17thSocketUnknownModesAndUntrustedKeysWithoutLeakingDescriptors) {
    RefusingScene scene;
    Device stranger;
    // Open both stores' database connections before counting.
    scene.phone.identity();
    scene.phone.peerOf(stranger);
    stranger.peerOf(scene.phone);
    const std::size_t before = openDescriptors();
    {
        // Sixteen idle connections from four hosts, each within its share.
        std::vector<std::unique_ptr<TcpSocket>> idle;
        for (std::size_t i = 0; i < Listener::kMaxSockets; ++i) {
            idle.push_back(connectFrom("127.0.0." + std::to_string(11 + i / Listener::kMaxHandshakesPerAddress),
                                       scene.phone.port));
            idle.back()->setReadTimeout(10'000);
        }
        // This address holds no connection yet, so the refusal is due to the total and not to a
        // host's share.
        EXPECT_EQ(refusedForRoom("127.0.0.20", scene.phone.port), kResetForRoom);
        // Neither a first connection nor a trusted session takes the lack of room for a refusal.
        EXPECT_EQ(runtime::typeNameOf(failureOf([&] {
                      FirstConnection::connect(
                          scene.phone.endpoint(), stranger.identity(),
                          [](const PairingChallenge&, std::stop_token) { return true; }, SessionConfig());
                  })),
                  "TransportException");
        EXPECT_EQ(runtime::typeNameOf(failureOf([&] {
                      Connector::connect("127.0.0.1", scene.phone.port, *stranger.store, SessionConfig(),
                                         kTrustedV2Mode, std::nullopt, scene.phone.identity().publicKey());
                  })),
                  "TransportException");
        // A refusal for room is not passed to the error callback. The indexes into failures()
        // below count on that.
        EXPECT_EQ(scene.phone.errors.count(), 0U);

        // One of the sixteen leaves; its end of stream is reported and its place is free again.
        idle.front()->close();
        // An ASSERT, since the next line would index an empty list if no report came.
        ASSERT_TRUE(eventually([&] { return scene.phone.errors.count() == 1; }));
        EXPECT_EQ(runtime::typeNameOf(scene.phone.errors.failures()[0]), "EndOfStream");

        // Both the number of failures seen so far and the index of the next one: 1 for the closed
        // idle connection, 4 after the three modes and 6 after the two untrusted keys.
        std::size_t refused = 1;
        for (const std::uint8_t mode : {0x00, 0x05, 0xFF}) {
            SCOPED_TRACE(static_cast<int>(mode));
            auto socket = connectTo(scene.phone);
            const std::array<std::uint8_t, 1> selector{mode};
            socket->writeFully(selector);
            // The stream ends without a reply byte, which sets this refusal apart from the reset
            // for lack of room.
            EXPECT_EQ(closedWithoutReply(*socket), "TCP end of stream after 0 bytes");
            // Waiting before the next round keeps the reports in the order of the attempts, so
            // failures()[refused] belongs to this one.
            ASSERT_TRUE(eventually([&] { return scene.phone.errors.count() == refused + 1; }));
            EXPECT_EQ(runtime::typeNameOf(scene.phone.errors.failures()[refused]), "HandshakeRejected");
            ++refused;
        }
        // The stranger was not added to the phone's store, so both trusted modes fail in the
        // handshake, and the client as well as the listener ends up with HandshakeRejected.
        for (const std::int32_t mode : {kTrustedV1Mode, kTrustedV2Mode}) {
            SCOPED_TRACE(mode);
            const auto failure = failureOf([&] {
                Connector::connect("127.0.0.1", scene.phone.port, *stranger.store, SessionConfig(), mode, std::nullopt,
                                   scene.phone.identity().publicKey());
            });
            EXPECT_EQ(runtime::typeNameOf(failure), "HandshakeRejected");
            ASSERT_TRUE(eventually([&] { return scene.phone.errors.count() == refused + 1; }));
            EXPECT_EQ(runtime::typeNameOf(scene.phone.errors.failures()[refused]), "HandshakeRejected");
            ++refused;
        }
        EXPECT_EQ(scene.phoneSide.sessionCount(), 0U);
    }
    // The remaining idle connections close on the client side; the listener lets each go.
    EXPECT_TRUE(eventually([&] { return scene.phone.errors.count() == 6 + Listener::kMaxSockets - 1; }));
    // A descriptor may be released after its error was reported, so the number is polled first.
    // The comparison that follows prints both numbers if they differ.
    EXPECT_TRUE(eventually([&] { return openDescriptors() == before; }));
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_FALSE(scene.phone.loopEnded);
}

// Both ends trust each other, as after a pairing.
store::Peer trustBoth(ListeningDevice& listening, Device& other) {
    listening.store->upsertPeer(other.identity().publicKey(), "Diz\u00fcst\u00fc");
    return other.store->upsertPeer(listening.identity().publicKey(), "Telefon");
}

TEST(ListenerTest, IdleConnectionsFromOneHostLeaveRoomForEveryOtherDevice) {
    RefusingScene scene;
    Device laptop;
    const auto peer = trustBoth(scene.phone, laptop);

    std::vector<std::unique_ptr<TcpSocket>> idle;
    for (std::size_t i = 0; i < Listener::kMaxHandshakesPerAddress; ++i) {
        idle.push_back(connectFrom("127.0.0.2", scene.phone.port));
        idle.back()->setReadTimeout(10'000);
    }
    // Past its share, that host's connections are reset unread.
    for (std::size_t i = Listener::kMaxHandshakesPerAddress; i < Listener::kMaxSockets; ++i) {
        SCOPED_TRACE(i);
        // Twelve attempts, i = 4 to 15, are refused while four connections wait. If a refused one
        // kept its place, all sixteen would be taken and the laptop below would be refused too.
        EXPECT_EQ(refusedForRoom("127.0.0.2", scene.phone.port), kResetForRoom);
    }
    // A device on another address still connects while the first four wait in their handshake.
    const auto session = TrustedDevices::open(peer, scene.phone.endpoint(), *laptop.store, SessionConfig());
    EXPECT_EQ(session->protocolVersion(), 2);
    EXPECT_TRUE(eventually([&] { return scene.phoneSide.sessionCount() == 1; }));
    EXPECT_EQ(scene.phone.errors.count(), 0U);
}

TEST(ListenerTest, OnlyConnectionsStillInTheirHandshakeCountAgainstTheShare) {
    runtime::OneShot<void> release; // outlives the scene, whose handler waits on it
    RefusingScene scene;
    // Holding a session open until release completes keeps its socket in use, so it still counts
    // toward the total but no longer toward the address's share.
    scene.phoneSide.onSession = [&](TrustedConnection&, std::stop_token stop) { release.wait(stop); };
    Device laptop;
    const auto peer = trustBoth(scene.phone, laptop);

    // Four sessions of a trusted device, held open by the handler: they are past their handshake.
    std::vector<std::unique_ptr<SecureSession>> sessions;
    for (std::size_t i = 0; i < Listener::kMaxHandshakesPerAddress; ++i) {
        sessions.push_back(TrustedDevices::open(peer, scene.phone.endpoint(), *laptop.store, SessionConfig()));
    }
    // The client's open may return before the listener has handed the session to its handler.
    // Without this wait a session could still count as a handshake and take a place from the idle
    // connections below.
    ASSERT_TRUE(eventually([&] { return scene.phoneSide.sessionCount() == sessions.size(); }));

    // The same address still has its whole share of handshakes, and no more.
    std::vector<std::unique_ptr<TcpSocket>> idle;
    for (std::size_t i = 0; i < Listener::kMaxHandshakesPerAddress; ++i) {
        idle.push_back(connectTo(scene.phone));
    }
    // Four sessions and four handshakes now come from 127.0.0.1. That is eight of sixteen places,
    // so this refusal is due to the share and not to the total.
    EXPECT_EQ(refusedForRoom("127.0.0.1", scene.phone.port), kResetForRoom);

    // Two more hosts fill the sixteen places; the cap still holds for a host with no connection.
    for (const char* host : {"127.0.0.3", "127.0.0.4"}) {
        // Eight places are taken already, and four from each of these two hosts make sixteen. No
        // host goes past its share on the way, so these connections are all admitted.
        for (std::size_t i = 0; i < Listener::kMaxHandshakesPerAddress; ++i) {
            idle.push_back(connectFrom(host, scene.phone.port));
        }
    }
    EXPECT_EQ(refusedForRoom("127.0.0.5", scene.phone.port), kResetForRoom);
    EXPECT_EQ(scene.phone.errors.count(), 0U);
    // Lets the four waiting handlers return before the sessions and the scene are destroyed.
    release.complete();
}

TEST(ListenerTest, AConnectionThatSendsNothingIsDroppedAtTheHandshakeLimit) {
    RefusingScene scene;
    auto idle = connectTo(scene.phone);
    // The clock must not move before the listener waits on it: a deadline taken after the advance
    // would lie a full limit further on, and nothing would move the clock again.
    ASSERT_TRUE(scene.clock->awaitWaiters(1));
    scene.clock->advance(10'000);
    // The drop is an ordinary close to the client, which is not told the reason; the timeout shows
    // in the listener's own report.
    EXPECT_EQ(closedWithoutReply(*idle), "TCP end of stream after 0 bytes");
    ASSERT_TRUE(eventually([&] { return scene.phone.errors.count() == 1; }));
    EXPECT_EQ(messageOf(scene.phone.errors.failures()[0]), "handshake timed out");
}

// Each row completes a handshake in its mode and then sends its first message by hand instead of
// calling Connector::negotiate, so that a Bye can stand where a Hello belongs. The mode decides
// the answer: an offer of 1 and 2 gives version 2 in mode 4 but version 1 in mode 2.
TEST(ListenerTest, VersionAgreementPerMode) {
    struct Row {
        std::string name;
        std::int32_t mode;
        std::shared_ptr<wire::Msg> first;
        std::string answer;
        std::size_t errors;
    };
    const Row rows[] = {
        {"mode 4 offering 1 and 2", kTrustedV2Mode, std::make_shared<wire::Hello>(std::vector<std::int32_t>{1, 2}),
         "HelloAck 2", 0},
        {"mode 2 offering 1 and 2", kTrustedV1Mode, std::make_shared<wire::Hello>(std::vector<std::int32_t>{1, 2}),
         "HelloAck 1", 0},
        {"mode 4 offering only 1", kTrustedV2Mode, std::make_shared<wire::Hello>(std::vector<std::int32_t>{1}),
         "Error NO_COMMON_VERSION", 1},
        {"mode 4 beginning with Bye", kTrustedV2Mode, std::const_pointer_cast<wire::Bye>(wire::Bye::instance()),
         "Error PROTOCOL_ERROR", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<int> versionOneSessions{0};
        TrustedHandlerScript phoneSide;
        auto setup = testing::trustedSetup(phoneSide);
        // Version 1 sessions come to this callback and version 2 sessions to phoneSide. The row's
        // answer decides which of the two counts is 1; an Error leaves both at 0.
        setup.onSession = [&](SecureSession& session, const store::Peer&, std::stop_token) {
            EXPECT_EQ(session.protocolVersion(), 1);
            ++versionOneSessions;
        };
        ListeningDevice phone(std::move(setup));
        Device laptop;
        phone.store->upsertPeer(laptop.identity().publicKey(), "Dizüstü");
        auto session = Connector::connect("127.0.0.1", phone.port, *laptop.store, SessionConfig(), row.mode,
                                          std::nullopt, phone.identity().publicKey());
        session->send(*row.first);
        const auto reply = session->receive();
        if (const auto* ack = dynamic_cast<const wire::HelloAck*>(reply.get())) {
            EXPECT_EQ("HelloAck " + std::to_string(ack->version()), row.answer);
        } else if (const auto* error = dynamic_cast<const wire::Error*>(reply.get())) {
            EXPECT_EQ("Error " + std::string(wire::errorCodeName(error->code())), row.answer);
        } else {
            ADD_FAILURE() << "unexpected reply";
        }
        EXPECT_TRUE(eventually([&] { return phone.errors.count() == row.errors; }));
        phone.stop();
        // For a row that expects no error the wait above passes at once, so the number is checked
        // again after stop to catch one reported late.
        EXPECT_EQ(phone.errors.count(), row.errors);
        EXPECT_EQ(versionOneSessions.load(), row.answer == "HelloAck 1" ? 1 : 0);
        EXPECT_EQ(phoneSide.sessionCount(), row.answer == "HelloAck 2" ? 1U : 0U);
    }
}

// A computer that shows a pairing link, valid from the clock's time of making.
struct LinkScene {
    // computer is the last member, so it is built after the fields that the callbacks from setup()
    // reach through this, and destroyed before them.
    explicit LinkScene(std::int64_t start = 1'000'000) : now(start), computer(setup()) {}

    ListenerSetup setup() {
        ListenerSetup made;
        made.offer = [this](std::int32_t port) {
            // The link has to name the listener's port, which arrives as this callback's argument,
            // so uri is empty until the callback has run.
            uri.emplace("127.0.0.1", port, std::vector<std::uint8_t>(32, 0x5A), "Bilgisayar");
            // The offer is given a function and not a time, so a test can age it later by changing
            // now. The field is atomic because the listener's threads may read it meanwhile.
            return std::make_shared<PairingOffer>(*uri, [this] { return now.load(); });
        };
        made.onPaired = [this](const store::Peer& peer) {
            // The listener may call this while the test polls pairedCount().
            std::lock_guard lock(mutex);
            paired.push_back(peer);
        };
        made.trustedConnection = computerSide.handler();
        return made;
    }
    std::size_t pairedCount() {
        std::lock_guard lock(mutex);
        return paired.size();
    }

    std::atomic<std::int64_t> now;
    std::optional<PairUri> uri;
    std::mutex mutex;
    std::vector<store::Peer> paired;
    TrustedHandlerScript computerSide;
    ListeningDevice computer;
};

TEST(ListenerTest, PairingByLinkStoresBothSidesOnceAndTheOfferIsUsedUp) {
    LinkScene scene;
    Device phone;
    const auto peer = Connector::pair(*scene.uri, *phone.store, "Telefon");
    EXPECT_EQ(peer.static_public, scene.computer.identity().publicKey());
    EXPECT_EQ(peer.name, "Bilgisayar");
    EXPECT_EQ(peer.last_host, "127.0.0.1");
    EXPECT_EQ(peer.last_port, scene.computer.port);
    EXPECT_EQ(phone.peerOf(scene.computer), peer);

    // pair may return on the phone before the computer's callback has run, so the computer's
    // record is awaited before it is read.
    ASSERT_TRUE(eventually([&] { return scene.pairedCount() == 1; }));
    const auto onComputer = scene.computer.peerOf(phone);
    ASSERT_TRUE(onComputer);
    EXPECT_EQ(scene.paired[0], *onComputer);
    EXPECT_EQ(onComputer->name, "Telefon");
    // The phone made the connection and so knows where the computer listens; the computer keeps no
    // address for the phone.
    EXPECT_FALSE(onComputer->last_host);

    // The same link a second time: the offer is used up.
    const auto again = failureOf([&] { Connector::pair(*scene.uri, *phone.store, "Telefon"); });
    EXPECT_EQ(runtime::typeNameOf(again), "HandshakeRejected");
    ASSERT_TRUE(eventually([&] { return scene.computer.errors.count() == 1; }));
    EXPECT_EQ(runtime::typeNameOf(scene.computer.errors.failures()[0]), "HandshakeRejected");
    EXPECT_EQ(scene.pairedCount(), 1U);
}

TEST(ListenerTest, PairingOfferLivesTenMinutes) {
    struct Row {
        std::string name;
        std::int64_t age;
        bool paired;
    };
    const Row rows[] = {
        {"one millisecond before the end", 599'999, true},
        {"at ten minutes", 600'000, false},
        {"made in the future", -1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LinkScene scene;
        // The offer was made at 1'000'000. An age of 599'999 gives 1'599'999, still valid; 600'000
        // gives 1'600'000, already over; -1 gives 999'999, before the offer was made, which is
        // refused as well.
        scene.now += row.age;
        Device phone;
        const auto failure = failureOf([&] { Connector::pair(*scene.uri, *phone.store, "Telefon"); });
        // "no failure" is what messageOf returns when nothing was thrown.
        EXPECT_EQ(messageOf(failure), row.paired ? "no failure" : "handshake rejected");
        EXPECT_EQ(phone.peerOf(scene.computer).has_value(), row.paired);
    }
}

TEST(ListenerTest, PairRequestWithA31ByteKeyIsRefusedAndStoresNothing) {
    LinkScene scene;
    Device phone;
    // The steps of pairing are taken one by one so that the request can carry a key of the wrong
    // length. The link's real psk gets the connection through the handshake, which leaves the
    // PairRequest as the thing refused.
    auto session = Connector::connect("127.0.0.1", scene.computer.port, *phone.store, SessionConfig(),
                                      kPairingByLinkMode, scene.uri->psk());
    Connector::negotiate(*session, std::vector<std::int32_t>{1});
    session->send(wire::PairRequest(std::vector<std::uint8_t>(31, 1), "Telefon"));
    const auto reply = session->receive();
    ASSERT_NE(dynamic_cast<const wire::Error*>(reply.get()), nullptr);
    EXPECT_EQ(dynamic_cast<const wire::Error*>(reply.get())->code(), wire::ErrorCode::PROTOCOL_ERROR);
    ASSERT_TRUE(eventually([&] { return scene.computer.errors.count() == 1; }));
    EXPECT_EQ(messageOf(scene.computer.errors.failures()[0]), "protocol rejected: PROTOCOL_ERROR");
    EXPECT_EQ(scene.pairedCount(), 0U);
    EXPECT_TRUE(scene.computer.store->peers().empty());
}

TEST(ListenerTest, PairingByLinkWithoutAnOfferIsRefusedAfterTheFirstMessage) {
    TrustedHandlerScript phoneSide;
    ListeningDevice listening(testing::trustedSetup(phoneSide));
    Device phone;
    // The link is made up here and no offer stands behind it. Its port is right, so the phone does
    // connect and the refusal comes from the handshake.
    const PairUri uri("127.0.0.1", listening.port, std::vector<std::uint8_t>(32, 1), "Bilgisayar");
    EXPECT_EQ(runtime::typeNameOf(failureOf([&] { Connector::pair(uri, *phone.store, "Telefon"); })),
              "HandshakeRejected");
}

TEST(ListenerTest, ClosingWhileAFirstConnectionWaitsForItsUsersEndsEverythingQuietly) {
    TrustedHandlerScript phoneSide;
    ListeningDevice phone(testing::trustedSetup(phoneSide));
    Device laptop;
    ScriptedUser laptopUser;
    // pair blocks while its user has not answered, so it runs on its own thread. The future is
    // declared after the device and the user that the task refers to: its destructor waits for the
    // task, also when an ASSERT below leaves the test early.
    auto paired = std::async(std::launch::async, [&] {
        return failureOf([&] {
            TrustedDevices::pair(phone.endpoint(), "Telefon", *laptop.store, laptopUser.comparison(), SessionConfig());
        });
    });
    // Both prompts are open and neither is answered, so close meets the connection while it waits
    // on both ends.
    ASSERT_TRUE(phoneSide.user.shown());
    ASSERT_TRUE(laptopUser.shown());
    // close returns once the connection has finished its clean-up: the prompt is gone by then.
    phone.listener->close();
    EXPECT_TRUE(phoneSide.user.withdrawnAlready());
    phone.loop.join();
    EXPECT_TRUE(phone.loopEnded);
    EXPECT_FALSE(phone.loopFailure);
    // A connection ended by close is not reported as an error.
    EXPECT_EQ(phone.errors.count(), 0U);
    // The laptop learns that the connection is gone.
    EXPECT_NE(paired.get(), nullptr);
    EXPECT_FALSE(phone.peerOf(laptop));
    // A second close does nothing.
    phone.listener->close();
}

TEST(ListenerTest, FirstConnectionHandlerVerifiesWithoutStoringTrust) {
    ScriptedUser computerUser;
    // Carries the phone's identity from the listener's thread to the test; get() below waits until
    // the handler has run.
    std::promise<device::DeviceIdentity> verified;
    ListenerSetup setup;
    setup.firstConnection =
        FirstConnectionHandler{computerUser.comparison(), [&](VerifiedConnection& connection, std::stop_token) {
                                   EXPECT_EQ(connection.session->protocolVersion(), 2);
                                   verified.set_value(connection.remoteIdentity);
                               }};
    ListeningDevice computer(std::move(setup));
    Device phone;
    ScriptedUser phoneUser;
    auto connected = std::async(std::launch::async, [&] {
        return FirstConnection::connect(computer.endpoint(), phone.identity(), phoneUser.comparison(), SessionConfig());
    });
    ASSERT_TRUE(computerUser.shown());
    // Both users confirm, and each end then holds the identity of the other: connected the
    // computer's, verified the phone's.
    computerUser.answer(true);
    phoneUser.answer(true);
    EXPECT_EQ(connected.get().remoteIdentity, computer.deviceIdentity());
    EXPECT_EQ(verified.get_future().get(), phone.deviceIdentity());
    // Stopping first gives a late error or a late write to the store the chance to show in the two
    // checks below.
    computer.stop();
    EXPECT_TRUE(computer.store->peers().empty());
    EXPECT_EQ(computer.errors.count(), 0U);
}

TEST(ListenerTest, VersionOneSessionsAreServedOneAtATime) {
    std::mutex mutex;
    std::vector<std::string> events;
    runtime::OneShot<void> releaseFirst;
    const auto record = [&](std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    };
    // Returns a copy made under the lock, so the caller can compare it while the listener adds
    // events.
    const auto recorded = [&] {
        std::lock_guard lock(mutex);
        return events;
    };
    ListenerSetup setup;
    setup.onSession = [&](SecureSession&, const store::Peer& peer, std::stop_token stop) {
        record("start " + peer.name);
        // The first device's session blocks and the second's does not. If the two were served side
        // by side, "start second" would be recorded while the first still waits.
        if (peer.name == "first") {
            releaseFirst.wait(stop);
        }
        record("end " + peer.name);
    };
    TrustedHandlerScript side;
    setup.trustedConnection = side.handler();
    ListeningDevice computer(std::move(setup));
    Device first;
    Device second;
    computer.store->upsertPeer(first.identity().publicKey(), "first");
    computer.store->upsertPeer(second.identity().publicKey(), "second");
    const auto open = [&](Device& device) {
        const auto peer = device.store->upsertPeer(computer.identity().publicKey(), "Bilgisayar");
        // Offering version 1 alone leads the session to setup.onSession and not to the trusted
        // connection handler.
        return Connector::open(peer, *device.store, SessionConfig(), std::vector<std::int32_t>{1}, computer.endpoint());
    };
    auto firstSession = open(first);
    ASSERT_TRUE(eventually([&] { return recorded().size() == 1; }));
    // This open cannot finish until the first session has ended, so it needs its own thread;
    // called here directly, it would keep releaseFirst from being completed.
    auto secondSession = std::async(std::launch::async, [&] { return open(second); });
    // The second connection waits for the first to be served before its handshake.
    EXPECT_FALSE(eventually([&] { return recorded().size() > 1; }, std::chrono::milliseconds(200)));
    releaseFirst.complete();
    EXPECT_EQ(secondSession.get()->protocolVersion(), 1);
    ASSERT_TRUE(eventually([&] { return recorded().size() == 4; }));
    EXPECT_EQ(recorded(), (std::vector<std::string>{"start first", "end first", "start second", "end second"}));
}

TEST(ListenerTest, BothFirstConnectionHandlersAreRefused) {
    Device device;
    const auto failure = failureOf([&] {
        // Both handlers are default-constructed, so what counts is that both were passed, not what
        // they hold.
        Listener(
            TcpListener::bind("127.0.0.1", 0), device.store, nullptr, SessionConfig(), [](const store::Peer&) {},
            [](SecureSession&, const store::Peer&, std::stop_token) {}, [](std::exception_ptr) {},
            FirstConnectionHandler{}, TrustedConnectionHandler{});
    });
    EXPECT_EQ(messageOf(failure), "choose one first connection handler");
}

} // namespace
} // namespace tandrel::session
