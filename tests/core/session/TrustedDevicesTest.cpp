/*
 * Runs whole pairings inside one process, between a listening phone and a laptop that connects to
 * it over loopback, each with its own store and a scripted user. The pairing runs in the
 * background because it waits for the users, while the test thread waits for the codes to be shown
 * and then answers, moves a manual clock or forgets the device. The laptop's result or failure
 * comes out of the future; the phone's failure is polled from its recorded errors, since it
 * arrives independently.
 */
#include "DeviceStack.h"
#include "Failures.h"

#include "device/DiscoveryTxt.h"
#include "runtime/ManualClock.h"
#include "session/Connector.h"
#include "session/DeviceConnections.h"
#include "session/PairingVerificationFailed.h"
#include "session/TrustedDevices.h"
#include "wire/Bye.h"
#include "wire/Hello.h"
#include "wire/HelloAck.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace tandrel::session {
namespace {

using testing::Device;
using testing::eventually;
using testing::failureOf;
using testing::ListenerSetup;
using testing::ListeningDevice;
using testing::messageOf;
using testing::ScriptedUser;
using testing::TrustedHandlerScript;

// A laptop that pairs with a listening phone through a typed address carrying the phone's hint.
struct PairingScene {
    // Both sides get the same config, so a manual clock placed in it drives the phone and the
    // laptop together.
    explicit PairingScene(SessionConfig config = SessionConfig())
        : phone(setup(config)),
          connections(std::make_shared<testing::FakeDirectory>(), laptop.store, "Dizüstü", config) {}

    ListenerSetup setup(const SessionConfig& config) {
        auto made = testing::trustedSetup(phoneSide);
        made.config = config;
        return made;
    }

    // Neither device holds a row for the other.
    bool nothingStored() { return !laptop.peerOf(phone) && !phone.peerOf(laptop); }

    device::ConnectionTarget phoneTarget() {
        return device::ConnectionTarget::Direct(phone.endpoint(), "Masa telefonu",
                                                device::DiscoveryTxt::identityHint(phone.deviceIdentity()));
    }

    // std::launch::async matters: a deferred call would not start before get(), and no code would
    // ever be shown. The future must be kept, since its destructor waits for the pairing to end.
    // Declared after the scene, it is also destroyed before it, so the captured this stays valid.
    std::future<store::Peer> pair() {
        return std::async(std::launch::async,
                          [this] { return connections.pair(phoneTarget(), laptopUser.comparison()); });
    }

    // Members are built in declaration order, and the order here counts: setup reads phoneSide
    // while phone is being built, and connections takes laptop.store. Destruction runs in reverse,
    // so the script outlives the phone that uses it.
    TrustedHandlerScript phoneSide;
    ListeningDevice phone;
    Device laptop;
    ScriptedUser laptopUser;
    DeviceConnections connections;
};

TEST(TrustedDevicesTest, BothAcceptTheSameCodeStoreEachOtherAndOpenAVersionTwoSession) {
    PairingScene scene;
    auto paired = scene.pair();
    const auto laptopSees = scene.laptopUser.shown();
    const auto phoneSees = scene.phoneSide.user.shown();
    // Both prompts must be there before either is answered, so that the codes and identities can
    // be compared while the pairing is still open.
    ASSERT_TRUE(laptopSees && phoneSees);
    EXPECT_EQ(laptopSees->code(), phoneSees->code());
    EXPECT_EQ(laptopSees->remoteIdentity(), scene.phone.deviceIdentity());
    EXPECT_EQ(phoneSees->remoteIdentity(), scene.laptop.deviceIdentity());
    scene.phoneSide.user.answer(true);
    scene.laptopUser.answer(true);

    const auto peer = paired.get();
    EXPECT_EQ(peer.static_public, scene.phone.identity().publicKey());
    const auto onLaptop = scene.laptop.peerOf(scene.phone);
    ASSERT_TRUE(onLaptop);
    EXPECT_EQ(*onLaptop, peer);
    EXPECT_EQ(onLaptop->name, "Masa telefonu");
    EXPECT_EQ(onLaptop->last_host, "127.0.0.1");
    EXPECT_EQ(onLaptop->last_port, scene.phone.port);
    EXPECT_EQ(onLaptop->trust_epoch, 1);
    const auto onPhone = scene.phone.peerOf(scene.laptop);
    ASSERT_TRUE(onPhone);
    EXPECT_EQ(onPhone->name, "Telefon");
    // The laptop did the dialling, so only its row has a host and port to reconnect to.
    EXPECT_FALSE(onPhone->last_host);
    EXPECT_FALSE(onPhone->last_port);
    // The new trusted connection went to the phone's handler too.
    EXPECT_TRUE(eventually([&] { return scene.phoneSide.sessionCount() == 1; }));

    // Mode 4 now: the phone answers a Hello of 1 and 2 with version 2.
    auto session = Connector::connect("127.0.0.1", scene.phone.port, *scene.laptop.store, SessionConfig(),
                                      kTrustedV2Mode, std::nullopt, peer.static_public);
    EXPECT_EQ(session->protocolVersion(), 2);
    session->send(wire::Hello({1, 2}));
    const auto ack = session->receive();
    ASSERT_NE(dynamic_cast<const wire::HelloAck*>(ack.get()), nullptr);
    EXPECT_EQ(dynamic_cast<const wire::HelloAck*>(ack.get())->version(), 2);
    EXPECT_TRUE(eventually([&] { return scene.phoneSide.sessionCount() == 2; }));
    EXPECT_EQ(scene.phone.errors.count(), 0U);
}

TEST(TrustedDevicesTest, ADeclineFailsBothSidesAndStoresNothing) {
    struct Row {
        std::string name;
        bool laptopAccepts;
        bool phoneAccepts;
        std::string laptopOutcome;
        std::string phoneOutcome;
    };
    // The outcomes mirror each other: the side whose user declines reports LOCAL_REJECTED and the
    // other REMOTE_REJECTED.
    const Row rows[] = {
        {"the laptop's user declines", false, true, "pairing verification failed: LOCAL_REJECTED",
         "pairing verification failed: REMOTE_REJECTED"},
        {"the phone's user declines", true, false, "pairing verification failed: REMOTE_REJECTED",
         "pairing verification failed: LOCAL_REJECTED"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh scene for each row, so the error count and both stores start empty.
        PairingScene scene;
        auto paired = scene.pair();
        ASSERT_TRUE(scene.laptopUser.shown());
        ASSERT_TRUE(scene.phoneSide.user.shown());
        // The one who declines answers first, so the other's prompt is withdrawn unanswered.
        if (!row.laptopAccepts) {
            scene.laptopUser.answer(false);
        } else {
            scene.phoneSide.user.answer(false);
        }
        const auto failure = failureOf([&] { paired.get(); });
        EXPECT_EQ(messageOf(failure), row.laptopOutcome);
        EXPECT_EQ(runtime::typeNameOf(failure), "PairingVerificationFailed");
        ASSERT_TRUE(eventually([&] { return scene.phone.errors.count() == 1; }));
        EXPECT_EQ(messageOf(scene.phone.errors.failures()[0]), row.phoneOutcome);
        EXPECT_TRUE(scene.nothingStored());
        EXPECT_EQ(scene.phoneSide.sessionCount(), 0U);
    }
}

TEST(TrustedDevicesTest, NobodyAnswersWithinTheWindowOnTheClock) {
    auto clock = std::make_shared<runtime::ManualClock>(5'000'000);
    PairingScene scene(SessionConfig(10'000, 30'000, 10'000, clock));
    auto paired = scene.pair();
    ASSERT_TRUE(scene.laptopUser.shown());
    ASSERT_TRUE(scene.phoneSide.user.shown());
    // The confirmation window of each side.
    ASSERT_TRUE(clock->awaitWaiters(2));
    clock->advance(60'000);
    EXPECT_EQ(messageOf(failureOf([&] { paired.get(); })), "pairing verification failed: TIMED_OUT");
    ASSERT_TRUE(eventually([&] { return scene.phone.errors.count() == 1; }));
    EXPECT_EQ(messageOf(scene.phone.errors.failures()[0]), "pairing verification failed: TIMED_OUT");
    EXPECT_TRUE(scene.laptopUser.withdrawn());
    EXPECT_TRUE(scene.phoneSide.user.withdrawn());
    EXPECT_TRUE(scene.nothingStored());
}

TEST(TrustedDevicesTest, ForgettingTheDeviceWhileItsCodeIsShownEndsThePairingWithTrustRevoked) {
    PairingScene scene;
    auto paired = scene.pair();
    ASSERT_TRUE(scene.laptopUser.shown());
    // Returns false because the unfinished pairing has not stored a row yet. The call still has to
    // end that pairing, which otherwise could store the device after it was forgotten.
    EXPECT_FALSE(scene.laptop.store->forgetPeer(scene.phone.deviceIdentity()));
    const auto failure = failureOf([&] { paired.get(); });
    EXPECT_EQ(runtime::typeNameOf(failure), "TrustRevoked");
    EXPECT_EQ(messageOf(failure), "device trust was revoked");
    EXPECT_TRUE(scene.laptopUser.withdrawn());
    EXPECT_TRUE(scene.phoneSide.user.withdrawn());
    EXPECT_TRUE(scene.nothingStored());
}

TEST(TrustedDevicesTest, BlankNameFailsBeforeAnyConnection) {
    PairingScene scene;
    ScriptedUser user;
    // Three spaces count as an empty name. The failure is an ArgumentError and not one of the
    // transport failures, as it concerns the caller's input.
    const auto failure = failureOf([&] {
        TrustedDevices::pair(scene.phone.endpoint(), "   ", *scene.laptop.store, user.comparison(), SessionConfig());
    });
    EXPECT_EQ(messageOf(failure), "device name is empty");
    EXPECT_EQ(runtime::typeNameOf(failure), "ArgumentError");
    scene.phone.stop();
    // No error and no prompt on the phone's side show that it never got as far as a pairing.
    EXPECT_EQ(scene.phone.errors.count(), 0U);
    EXPECT_FALSE(scene.phoneSide.user.asked());
}

} // namespace
} // namespace tandrel::session
