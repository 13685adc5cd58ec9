/*
 * Runs DeviceConnections against real listeners on loopback ports, with discovery played by a
 * FakeDirectory and users played by ScriptedUser. The scenes build the devices, their stores and
 * the directory entry. A test then calls open or pair with a target and checks three places: the
 * result or exception, the laptop's stored peer, and what the listeners counted. Listeners work on
 * their own threads, so a count that should grow is polled with eventually, while a count that
 * should stay at zero is read only after stop has joined the listener's loop.
 */
#include "DeviceStack.h"
#include "Failures.h"

#include "device/DiscoveryTxt.h"
#include "session/Connector.h"
#include "session/DeviceConnections.h"
#include "wire/Bye.h"
#include "wire/Error.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace tandrel::session {
namespace {

using testing::Device;
using testing::eventually;
using testing::failureOf;
using testing::FakeDirectory;
using testing::ListenerSetup;
using testing::ListeningDevice;
using testing::messageOf;
using testing::ScriptedUser;
using testing::TrustedHandlerScript;

// A loopback port that refuses connections: bound once, then closed.
device::DeviceEndpoint refusingEndpoint() {
    // Port 0 lets the system pick a free port, which has to be read while the listener is still
    // open. After the close nothing listens there, so a connect fails at TCP level and never gets
    // as far as a handshake.
    auto listener = TcpListener::bind("127.0.0.1", 0);
    const auto port = listener->boundPort();
    listener->close();
    return {"127.0.0.1", port};
}

// Builds the key under which the scenes file a device in the directory. It is derived from the
// identity key, so two devices with different keys do not share an entry.
std::string serviceIdOf(Device& device) {
    return "mdns:" + device::DiscoveryTxt::identityHint(device.deviceIdentity());
}

// A phone that listens like the application's own, and a laptop that trusts it and finds it
// through discovery.
struct OpeningScene {
    // The phone's listener starts inside this initializer, and setup() hands it callbacks that
    // point into phoneSide. That works because phoneSide is declared before phone. It also means
    // phone is destroyed first, joining its loop while phoneSide still exists.
    OpeningScene() : phone(setup()) {
        // Trust is stored separately on each side: the phone needs the laptop's key to accept it,
        // and the laptop needs the phone's key to open a session. The record kept in peer is the
        // laptop's view of the phone.
        phone.store->upsertPeer(laptop.identity().publicKey(), "Dizüstü");
        peer = laptop.store->upsertPeer(phone.identity().publicKey(), "Telefon");
    }
    ListenerSetup setup() {
        auto made = testing::trustedSetup(phoneSide);
        return made;
    }
    // Announces the phone with whatever endpoints and versions the test wants. The endpoints are
    // independent of the announced port, so a test can put dead addresses ahead of the real one. A
    // second call replaces the earlier entry, because the service id stays the same.
    void discover(device::EndpointList endpoints, device::DeviceAdvertisement::Versions versions = {2}) {
        directory->put(
            serviceIdOf(phone),
            device::DiscoveredDevice(
                serviceIdOf(phone),
                device::DeviceAdvertisement("Telefon", device::DiscoveryTxt::identityHint(phone.deviceIdentity()),
                                            phone.port, std::move(versions), {}, true),
                endpoints));
    }
    // Carries only the service id, so the endpoints come from what the directory holds when open
    // or pair runs. Without an earlier discover or put, the lookup finds nothing.
    device::ConnectionTarget nearby() { return device::ConnectionTarget::Nearby(serviceIdOf(phone)); }

    // Declaration order matters from here on: phoneSide must outlive the listener in phone, and
    // connections takes directory and laptop.store, so both have to be built before it.
    TrustedHandlerScript phoneSide;
    ListeningDevice phone;
    Device laptop;
    store::Peer peer;
    std::shared_ptr<FakeDirectory> directory = std::make_shared<FakeDirectory>();
    DeviceConnections connections{directory, laptop.store, "Dizüstü"};
};

TEST(DeviceConnectionsTest, MovesFromARefusingEndpointToAWorkingOneAndRemembersIt) {
    OpeningScene scene;
    // The dead endpoint comes first, so success proves that a refused TCP connect moves on to the
    // next entry in the list.
    scene.discover({refusingEndpoint(), scene.phone.endpoint()});
    auto session = scene.connections.open(scene.peer, scene.nearby());
    EXPECT_EQ(session->protocolVersion(), 2);
    // Read back from the store by the phone's key. The port must be the phone's own and not the
    // refused one, so the address is remembered for the endpoint that worked.
    const auto remembered = scene.laptop.peerOf(scene.phone);
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->last_host, "127.0.0.1");
    EXPECT_EQ(remembered->last_port, scene.phone.port);
    session->close();
    // The phone records the session on its listener's thread, which may run later than open
    // returns on this one.
    EXPECT_TRUE(eventually([&] { return scene.phoneSide.sessionCount() == 1; }));
}

// A session to a discovered device proves the paired key where the device announced itself, so
// the device goes by the name announced there; a typed address's name is only what the user or a
// link gave, and renames nothing.
TEST(DeviceConnectionsTest, ASessionToTheAnnouncedDeviceStoresTheAnnouncedName) {
    // The laptop has the phone stored as "Telefon", while the entry below announces "Yeni telefon"
    // for the same key, so a rename can be told apart from a name left alone.
    OpeningScene scene;
    scene.directory->put(
        serviceIdOf(scene.phone),
        device::DiscoveredDevice(serviceIdOf(scene.phone),
                                 device::DeviceAdvertisement(
                                     "Yeni telefon", device::DiscoveryTxt::identityHint(scene.phone.deviceIdentity()),
                                     scene.phone.port, {2}, {}, true),
                                 {scene.phone.endpoint()}));
    // The direct connection has to come first. Once the nearby one has stored the announced name,
    // a check that the typed name changed nothing would no longer compare against "Telefon".
    scene.connections.open(scene.peer, device::ConnectionTarget::Direct(scene.phone.endpoint(), "Yazılan ad"))->close();
    EXPECT_EQ(scene.laptop.peerOf(scene.phone)->name, "Telefon");
    scene.connections.open(scene.peer, scene.nearby())->close();
    EXPECT_EQ(scene.laptop.peerOf(scene.phone)->name, "Yeni telefon");
    EXPECT_TRUE(eventually([&] { return scene.phoneSide.sessionCount() == 2; }));
}

TEST(DeviceConnectionsTest, StopsAtTheFirstFailureThatIsNotAPlainConnectionFailure) {
    OpeningScene scene;
    // A device at the first endpoint that does not trust the laptop refuses the handshake.
    TrustedHandlerScript strangerSide;
    // This listener has a store of its own with no record of the laptop, unlike the scene's phone.
    // It completes the TCP connect and then refuses, which is a different failure from a closed
    // port.
    ListeningDevice stranger(testing::trustedSetup(strangerSide));
    scene.discover({stranger.endpoint(), scene.phone.endpoint()});
    const auto failure = failureOf([&] { scene.connections.open(scene.peer, scene.nearby()); });
    EXPECT_EQ(runtime::typeNameOf(failure), "HandshakeRejected");
    // One reported error shows that the first endpoint really was reached, so the failure above
    // came from this listener.
    ASSERT_TRUE(eventually([&] { return stranger.errors.count() == 1; }));
    // The working endpoint was never tried.
    scene.phone.stop();
    EXPECT_EQ(scene.phone.errors.count(), 0U);
    EXPECT_EQ(scene.phoneSide.sessionCount(), 0U);
    EXPECT_EQ(scene.laptop.peerOf(scene.phone)->last_port, std::nullopt);
}

TEST(DeviceConnectionsTest, AllEndpointsRefusingGivesTheLastFailureAndNoneGivesDeviceUnavailable) {
    OpeningScene scene;
    // With two dead endpoints the list is used up and the caller gets the connect failure itself,
    // not a general "unavailable".
    scene.discover({refusingEndpoint(), refusingEndpoint()});
    const auto refused = failureOf([&] { scene.connections.open(scene.peer, scene.nearby()); });
    EXPECT_EQ(runtime::typeNameOf(refused), "ConnectFailed");
    EXPECT_NE(messageOf(refused).find("TCP connect"), std::string::npos) << messageOf(refused);
    // The device stays known to the directory but now has no address. That gives the same failure
    // type as a device the directory does not know at all.
    scene.discover({});
    const auto none = failureOf([&] { scene.connections.open(scene.peer, scene.nearby()); });
    EXPECT_EQ(runtime::typeNameOf(none), "DeviceUnavailable");
}

TEST(DeviceConnectionsTest, ChecksBeforeAnyConnection) {
    struct Row {
        std::string name;
        // Each action prepares the scene, makes one call and returns what it threw. A call that
        // succeeds returns null, which cannot match the expected type name.
        std::function<std::exception_ptr(OpeningScene&)> act;
        std::string failure;
    };
    const Row rows[] = {
        {"a nearby device discovery does not know",
         [](OpeningScene& s) { return failureOf([&] { s.connections.open(s.peer, s.nearby()); }); },
         "DeviceUnavailable"},
        {"a nearby device that now carries another hint",
         [](OpeningScene& s) {
             // The entry is still filed under the phone's real service id, so the lookup succeeds.
             // Only the hint inside the advertisement differs from the peer's key, and that
             // mismatch alone must stop the call.
             s.directory->put(serviceIdOf(s.phone),
                              device::DiscoveredDevice(serviceIdOf(s.phone),
                                                       device::DeviceAdvertisement("Telefon", std::string(32, 'e'),
                                                                                   s.phone.port, {2}, {}, true),
                                                       {s.phone.endpoint()}));
             return failureOf([&] { s.connections.open(s.peer, s.nearby()); });
         },
         "DeviceIdentityChanged"},
        {"opening a typed address whose hint is not the peer's",
         [](OpeningScene& s) {
             // The address is the phone's real one and both sides trust each other, so this call
             // would connect if the hint were not compared first.
             return failureOf([&] {
                 s.connections.open(
                     s.peer, device::ConnectionTarget::Direct(s.phone.endpoint(), "Telefon", std::string(32, 'a')));
             });
         },
         "DeviceIdentityChanged"},
        {"pairing with a device that offers only version 1",
         [](OpeningScene& s) {
             // Version 1 alone blocks pairing here, although a version 1 device that is already a
             // stored peer can still be opened, as the test after this one shows.
             s.discover({s.phone.endpoint()}, {1});
             ScriptedUser user;
             return failureOf([&] { s.connections.pair(s.nearby(), user.comparison()); });
         },
         "DeviceUpdateRequired"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new scene per row keeps directory entries and counts from one row out of the next.
        OpeningScene scene;
        EXPECT_EQ(runtime::typeNameOf(row.act(scene)), row.failure);
        // The endpoint was live during the call. After the stop, no errors and no sessions mean
        // that the check failed before the phone had anything to handle.
        scene.phone.stop();
        EXPECT_EQ(scene.phone.errors.count(), 0U);
        EXPECT_EQ(scene.phoneSide.sessionCount(), 0U);
    }
}

TEST(DeviceConnectionsTest, AVersionOneDeviceIsOpenedInModeTwo) {
    OpeningScene scene;
    // Filled on the listener's thread and read on this one. It is declared before oldPhone so that
    // it outlives the thread that sets it.
    std::promise<std::int32_t> served;
    // The phone's listener as a version-1 device would serve it.
    scene.phone.stop();
    ListenerSetup setup;
    // Both this callback and a trusted handler are installed. The version arriving through this
    // one shows that the session was served here and not by the handler, which would have added to
    // phoneSide's sessions instead.
    setup.onSession = [&](SecureSession& session, const store::Peer&, std::stop_token) {
        served.set_value(session.protocolVersion());
    };
    setup.trustedConnection = scene.phoneSide.handler();
    ListeningDevice oldPhone(std::move(setup));
    // oldPhone has its own store and key, so the trust set up by the scene does not cover it and
    // has to be entered again on both sides.
    oldPhone.store->upsertPeer(scene.laptop.identity().publicKey(), "Dizüstü");
    const auto peer = scene.laptop.store->upsertPeer(oldPhone.identity().publicKey(), "Eski telefon");
    scene.directory->put(
        serviceIdOf(oldPhone),
        device::DiscoveredDevice(
            serviceIdOf(oldPhone),
            device::DeviceAdvertisement("Eski telefon", device::DiscoveryTxt::identityHint(oldPhone.deviceIdentity()),
                                        oldPhone.port, {1}, {}, true),
            {oldPhone.endpoint()}));
    auto legacy = scene.connections.open(peer, device::ConnectionTarget::Nearby(serviceIdOf(oldPhone)));
    EXPECT_EQ(legacy->protocolVersion(), 1);
    // Waits until the callback has run, then checks that the listener's end agrees with the
    // laptop's end on version 1.
    EXPECT_EQ(served.get_future().get(), 1);
}

// Two phones at two endpoints of one pairing target.
struct PairingAtTwoEndpoints {
    // As in OpeningScene, the sides are declared before the listeners that hold callbacks into
    // them. No peer is stored on any device, so nobody trusts anybody at the start.
    PairingAtTwoEndpoints() : first(setup(firstSide)), second(setup(secondSide)) {}
    static ListenerSetup setup(TrustedHandlerScript& side) {
        auto made = testing::trustedSetup(side);
        return made;
    }
    TrustedHandlerScript firstSide;
    TrustedHandlerScript secondSide;
    ListeningDevice first;
    ListeningDevice second;
    Device laptop;
    ScriptedUser laptopUser;
    std::shared_ptr<FakeDirectory> directory = std::make_shared<FakeDirectory>();
    DeviceConnections connections{directory, laptop.store, "Dizüstü"};
};

TEST(DeviceConnectionsTest, ARejectedCodeEndsThePairingAtItsEndpoint) {
    PairingAtTwoEndpoints scene;
    // The announced hint belongs to the first phone, so its key passes the identity check and
    // pairing gets as far as showing a code.
    const auto hint = device::DiscoveryTxt::identityHint(scene.first.deviceIdentity());
    scene.directory->put(
        "mdns:" + hint,
        device::DiscoveredDevice("mdns:" + hint,
                                 device::DeviceAdvertisement("Telefon", hint, scene.first.port, {2}, {}, true),
                                 {refusingEndpoint(), scene.first.endpoint(), scene.second.endpoint()}));
    // pair does not return until the user has answered, so it runs on another thread while this
    // one plays the user. With the endpoints refusing, first and second, it skips the dead one,
    // stops at first for the code, and must not go on to second after the rejection.
    auto paired = std::async(std::launch::async, [&] {
        return failureOf([&] {
            scene.connections.pair(device::ConnectionTarget::Nearby("mdns:" + hint), scene.laptopUser.comparison());
        });
    });
    ASSERT_TRUE(scene.laptopUser.shown());
    scene.laptopUser.answer(false);
    EXPECT_EQ(messageOf(paired.get()), "pairing verification failed: LOCAL_REJECTED");
    // Only after this join do an unasked user and an empty error log prove that the second phone
    // was never contacted.
    scene.second.stop();
    EXPECT_FALSE(scene.secondSide.user.asked());
    EXPECT_EQ(scene.second.errors.count(), 0U);
    EXPECT_FALSE(scene.laptop.peerOf(scene.first));
}

TEST(DeviceConnectionsTest, AHintThatDoesNotMatchTheLearnedKeyEndsThePairingUnasked) {
    PairingAtTwoEndpoints scene;
    // The typed hint names the second phone; the first answers at that address.
    const auto target = device::ConnectionTarget::Direct(
        scene.first.endpoint(), "Telefon", device::DiscoveryTxt::identityHint(scene.second.deviceIdentity()));
    // No helper thread is needed, because the mismatch ends the call before any prompt that would
    // wait for an answer.
    const auto failure = failureOf([&] { scene.connections.pair(target, scene.laptopUser.comparison()); });
    EXPECT_EQ(runtime::typeNameOf(failure), "DeviceIdentityChanged");
    EXPECT_EQ(messageOf(failure), "device identity does not match the selected device");
    EXPECT_FALSE(scene.laptopUser.asked());
    // Neither store may gain a peer: the first phone was reached and its key learned, yet nothing
    // was confirmed on either side.
    EXPECT_FALSE(scene.laptop.peerOf(scene.first));
    EXPECT_FALSE(scene.first.peerOf(scene.laptop));
}

// A typed address reaches a phone that this laptop already trusts: the handshake proves the
// phone's key before the laptop has sent its own, so the first connection ends there. Neither
// user is asked, the phone never learns who called and reports nothing, and a trusted session
// follows.
TEST(DeviceConnectionsTest, AFirstConnectionThatReachesATrustedDeviceEndsBeforeEitherSideShowsACode) {
    OpeningScene scene;
    ScriptedUser laptopUser;
    const auto typed = device::ConnectionTarget::Direct(scene.phone.endpoint());
    // Asked with the identity learned in the handshake. It answers from the laptop's store, where
    // the scene has already put the phone, so it returns true here.
    const KnownKey trusted = [&](const device::DeviceIdentity& remote) {
        return scene.laptop.store->peerByKey(remote.bytes()).has_value();
    };
    try {
        scene.connections.pair(typed, laptopUser.comparison(), {}, trusted);
        // Reached only if pair returns normally. An exception of another type is not caught below
        // and fails the test as well.
        ADD_FAILURE() << "the first connection went on to a code";
    } catch (const KnownDeviceReached& reached) {
        EXPECT_EQ(reached.identity(), scene.phone.deviceIdentity());
    }
    // The same typed target works at once for a trusted session, so the ended first connection
    // left both sides usable.
    auto session = scene.connections.open(scene.peer, typed);
    EXPECT_EQ(session->protocolVersion(), 2);
    session->close();
    ASSERT_TRUE(eventually([&] { return scene.phoneSide.sessionCount() == 1; }));
    EXPECT_FALSE(laptopUser.asked());
    EXPECT_FALSE(scene.phoneSide.user.asked());
    // Checked after the session has been counted, by which time the phone has also dealt with the
    // earlier connection.
    EXPECT_EQ(scene.phone.errors.count(), 0U);
    EXPECT_EQ(scene.laptop.peerOf(scene.phone)->name, "Telefon");
}

// The phone forgot the laptop; the laptop pairs with it again by its typed address, whose
// target carries only a placeholder name: the phone keeps the name the laptop stores it under.
TEST(DeviceConnectionsTest, ADevicePairedAgainKeepsItsStoredName) {
    OpeningScene scene;
    // Only the phone's record is removed. The laptop still holds the phone as "Telefon", and that
    // is the name which has to survive the new pairing.
    scene.phone.store->forgetPeer(scene.laptop.deviceIdentity());
    ScriptedUser laptopUser;
    auto paired = std::async(std::launch::async, [&] {
        return scene.connections.pair(device::ConnectionTarget::Direct(scene.phone.endpoint()),
                                      laptopUser.comparison());
    });
    ASSERT_TRUE(laptopUser.shown());
    ASSERT_TRUE(scene.phoneSide.user.shown());
    laptopUser.answer(true);
    scene.phoneSide.user.answer(true);
    // Both the returned peer and the stored one are checked, so the target's placeholder can leak
    // into neither.
    EXPECT_EQ(paired.get().name, "Telefon");
    EXPECT_EQ(scene.laptop.peerOf(scene.phone)->name, "Telefon");
}

TEST(DeviceConnectionsTest, PairingLinkTargetPairsByLink) {
    std::optional<PairUri> uri;
    ListenerSetup setup;
    // The link has to contain the port, which is known only once the listener is bound.
    // ListeningDevice calls this during construction, so uri is filled before the test uses it
    // below.
    setup.offer = [&](std::int32_t port) {
        uri.emplace("127.0.0.1", port, std::vector<std::uint8_t>(32, 3), "Bilgisayar");
        return std::make_shared<PairingOffer>(*uri, [] { return std::int64_t{0}; });
    };
    ListeningDevice computer(std::move(setup));
    Device phone;
    DeviceConnections connections(std::make_shared<FakeDirectory>(), phone.store, "Telefon");
    ScriptedUser user;
    // Runs on the test's own thread, since pairing by link asks no user and so has no answer to
    // wait for.
    const auto peer = connections.pair(device::ConnectionTarget::LegacyQr(*uri), user.comparison());
    EXPECT_EQ(peer.name, "Bilgisayar");
    EXPECT_EQ(peer.static_public, computer.identity().publicKey());
    EXPECT_FALSE(user.asked());
    // The computer files the phone under the name given to DeviceConnections, while the phone
    // takes the computer's name from the link.
    EXPECT_EQ(computer.peerOf(phone)->name, "Telefon");
}

} // namespace
} // namespace tandrel::session
