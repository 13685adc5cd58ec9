/*
 * Checks the discovery service from both sides: the tests call it as an application would, and
 * report statuses and records to it as a platform session would. The fixture hands the service a
 * factory that stores a fake session for each successful open, so the number of sessions shows
 * whether a call reopened discovery or left it alone. Events go in through the newest session's
 * sink, and results are read from the current state or from the list of states the subscription
 * collected. Devices are listed only after a session has reported SEARCHING, so most tests begin
 * with search().
 */
#include "device/MobileDiscoveryService.h"
#include "FakeDiscoverySession.h"
#include "runtime/Failure.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tandrel::device {
namespace {

using testing::FakeSession;
using testing::LocalDispatcher;

// Hints are 32 lower-case characters; a 31-character or upper-case one is refused, as a test below
// shows.
const std::string kOwnHint(32, 'a');
const std::string kPeerHint(32, 'b');
const std::string kOtherHint(32, 'c');

DeviceAdvertisement advertisement(const std::string& hint, const std::string& name = "Peer", std::int32_t port = 4242,
                                  bool accepting = true) {
    return DeviceAdvertisement(name, hint, port, {2}, {transfer::TransferContentKind::FILE}, accepting);
}

// Gives each host the advertised port, so changing the port of the advertisement moves all
// endpoints of the record. An empty host list makes a record without endpoints.
DiscoveryRecord record(const std::string& key, const DeviceAdvertisement& advertised,
                       const std::vector<std::string>& hosts = {"10.0.0.2"}) {
    EndpointList endpoints;
    for (const auto& host : hosts) {
        endpoints.emplace_back(host, advertised.port());
    }
    return DiscoveryRecord(key, advertised, endpoints);
}

class MobileDiscoveryServiceTest : public ::testing::Test {
protected:
    MobileDiscoveryServiceTest()
        : service_(dispatcher_,
                   [this](const std::optional<DeviceAdvertisement>& advertised,
                          std::shared_ptr<DiscoveryEvents> events) -> std::shared_ptr<MobileDiscoverySession> {
                       // Throws before a session is stored, so a failed open does not change the
                       // size of sessions_.
                       if (openFailure_) {
                           std::rethrow_exception(openFailure_);
                       }
                       sessions_.push_back(std::make_shared<FakeSession>(advertised, std::move(events)));
                       return sessions_.back();
                   }) {
        // The subscriber gets the current state at once, so states_ starts with STOPPED until it
        // is cleared.
        watch_ = service_.state().subscribe([this](const DiscoveryState& state) { states_.push_back(state); });
    }

    // Needs a session that was opened before: back() on an empty vector is undefined. After a
    // reopen it means the new session, so a test that needs the old one must keep its own pointer.
    FakeSession& session() { return *sessions_.back(); }
    DiscoveryEvents& events() { return *session().events; }
    DiscoveryState state() { return service_.state().value(); }

    // Starts with the device's own advertisement and lets the session report it is searching.
    void search() {
        service_.start(advertisement(kOwnHint, "Me"));
        events().status(DiscoveryStatus::SEARCHING);
        // Cleared last, so that a test sees only the states published after the search began.
        states_.clear();
    }

    std::vector<DiscoveryStatus> statuses() const {
        std::vector<DiscoveryStatus> seen;
        for (const auto& state : states_) {
            seen.push_back(state.status());
        }
        return seen;
    }

    std::vector<std::string> deviceNames() {
        std::vector<std::string> names;
        // Held in a local so that nothing devices() refers to can die before the loop ends.
        const auto current = state();
        for (const auto& device : current.devices()) {
            names.push_back(device.advertisement().name());
        }
        return names;
    }

    // Declared before service_, like the failure and the session list that the factory uses, so
    // that all three are constructed earlier and destroyed later than the service.
    LocalDispatcher dispatcher_;
    std::exception_ptr openFailure_;
    std::vector<std::shared_ptr<FakeSession>> sessions_;
    MobileDiscoveryService service_;
    std::vector<DiscoveryState> states_;
    // Declared last and so destroyed first, while the service and the states_ vector its callback
    // writes to still exist.
    runtime::Subscription watch_;
};

TEST_F(MobileDiscoveryServiceTest, startOpensAPublishingSessionAndListsWhatItFinds) {
    EXPECT_EQ(state(), DiscoveryState(DiscoveryStatus::STOPPED));
    service_.start(advertisement(kOwnHint, "Me"));
    ASSERT_EQ(sessions_.size(), 1U);
    EXPECT_EQ(session().advertisement, advertisement(kOwnHint, "Me"));
    EXPECT_EQ(state(), DiscoveryState(DiscoveryStatus::STARTING));

    // Found while starting is dropped.
    events().found(record("peer@local.", advertisement(kPeerHint)));
    EXPECT_TRUE(state().devices().empty());

    events().status(DiscoveryStatus::SEARCHING);
    events().found(record("peer@local.", advertisement(kPeerHint), {"10.0.0.2", "fe80::2%veth0"}));
    const auto devices = state().devices();
    ASSERT_EQ(devices.size(), 1U);
    // The id is built from the advertised hint, not from the record key, which is why several
    // records can belong to one device.
    EXPECT_EQ(devices[0].serviceId(), "mdns:" + kPeerHint);
    EXPECT_EQ(devices[0].advertisement(), advertisement(kPeerHint));
    EXPECT_EQ(devices[0].endpoints(),
              (EndpointList{DeviceEndpoint("10.0.0.2", 4242), DeviceEndpoint("fe80::2%veth0", 4242)}));
}

TEST_F(MobileDiscoveryServiceTest, repeatedStartIsANoOpOnlyWhileSearching) {
    service_.start(advertisement(kOwnHint, "Me"));
    // No session has reported SEARCHING yet, so even an equal start closes the first session and
    // opens another.
    service_.start(advertisement(kOwnHint, "Me"));
    ASSERT_EQ(sessions_.size(), 2U);
    EXPECT_EQ(sessions_[0]->closes, 1);
    // The first STOPPED is the value delivered on subscribing, and the second comes from closing
    // the first session.
    EXPECT_EQ(statuses(), (std::vector{DiscoveryStatus::STOPPED, DiscoveryStatus::STARTING, DiscoveryStatus::STOPPED,
                                       DiscoveryStatus::STARTING}));

    events().status(DiscoveryStatus::SEARCHING);
    states_.clear();
    service_.start(advertisement(kOwnHint, "Me"));
    EXPECT_EQ(sessions_.size(), 2U);
    EXPECT_TRUE(states_.empty());

    // The hint is unchanged, but a browsing session has no advertisement, so this is a different
    // request and reopens.
    service_.browse(kOwnHint);
    EXPECT_EQ(sessions_.size(), 3U) << "browsing is not the same as publishing";
    EXPECT_FALSE(session().advertisement.has_value());
    events().status(DiscoveryStatus::SEARCHING);
    service_.browse(kOwnHint);
    EXPECT_EQ(sessions_.size(), 3U);
}

TEST_F(MobileDiscoveryServiceTest, updateReopensTheWholeSession) {
    search();
    events().found(record("peer@local.", advertisement(kPeerHint)));
    ASSERT_EQ(state().devices().size(), 1U);
    states_.clear();

    // Only the accepting flag differs. The session is still replaced rather than changed in place,
    // and the peer has to be found again.
    service_.update(advertisement(kOwnHint, "Me", 4242, false));
    ASSERT_EQ(sessions_.size(), 2U);
    EXPECT_EQ(sessions_[0]->closes, 1);
    EXPECT_EQ(session().advertisement, advertisement(kOwnHint, "Me", 4242, false));
    EXPECT_EQ(statuses(), (std::vector{DiscoveryStatus::STOPPED, DiscoveryStatus::STARTING}));
    EXPECT_TRUE(state().devices().empty());

    // An equal update while searching does nothing.
    events().status(DiscoveryStatus::SEARCHING);
    service_.update(advertisement(kOwnHint, "Me", 4242, false));
    EXPECT_EQ(sessions_.size(), 2U);
}

TEST_F(MobileDiscoveryServiceTest, updateNeedsARunningSessionOfTheSameIdentity) {
    // Turns both outcomes into text, so that a comparison shows either the refusal's message or
    // that the call went through.
    auto refused = [this](const DeviceAdvertisement& advertised) {
        try {
            service_.update(advertised);
            return std::string("accepted");
        } catch (const runtime::StateError& error) {
            return std::string(error.what());
        }
    };
    EXPECT_EQ(refused(advertisement(kOwnHint)), "discovery is not running for this identity");
    search();
    EXPECT_EQ(refused(advertisement(kOtherHint)), "discovery is not running for this identity");
    EXPECT_EQ(sessions_.size(), 1U);

    // Browsing sets the identity to kOtherHint, which makes the update with that hint valid. The
    // browsing session has not reported SEARCHING, so an update is accepted while starting too.
    service_.browse(kOtherHint);
    service_.update(advertisement(kOtherHint, "Me"));
    EXPECT_EQ(session().advertisement, advertisement(kOtherHint, "Me")) << "browsing turns into publishing";
}

TEST_F(MobileDiscoveryServiceTest, refusesBadInputBeforeTouchingTheSession) {
    search();
    events().found(record("peer@local.", advertisement(kPeerHint)));
    const auto before = state();
    struct Row {
        const char* name;
        std::function<void()> call;
        const char* message;
    };
    // Each advertisement is built inside its lambda, so a refusal by the constructor is caught in
    // the loop just as one by the service is.
    const Row rows[] = {
        {"browse with an upper-case hint", [&] { service_.browse(std::string(32, 'A')); },
         "invalid discovery identity hint"},
        {"start with a short hint", [&] { service_.start(advertisement(std::string(31, 'a'))); },
         "invalid discovery identity hint"},
        {"start with a name the TXT record cannot carry", [&] { service_.start(advertisement(kOwnHint, "a\nb")); },
         "invalid discovery TXT field: name"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            row.call();
            ADD_FAILURE() << "accepted";
        } catch (const runtime::ArgumentError& error) {
            EXPECT_STREQ(error.what(), row.message);
        }
        // The session must be neither closed nor replaced, and the listed peer must survive: input
        // is checked before the running discovery is disturbed.
        EXPECT_EQ(sessions_.size(), 1U);
        EXPECT_EQ(session().closes, 0);
        EXPECT_EQ(state(), before);
    }
}

TEST_F(MobileDiscoveryServiceTest, hidesItsOwnAdvertisementAndRecordsWithoutEndpoints) {
    search();
    events().found(record("me@local.", advertisement(kPeerHint)));
    ASSERT_EQ(state().devices().size(), 1U);
    // The same key now advertising our own hint removes what was stored under it.
    events().found(record("me@local.", advertisement(kOwnHint)));
    EXPECT_TRUE(state().devices().empty());

    // A record without endpoints replaces the stored one under the same key, so a device that was
    // listed a moment ago disappears.
    events().found(record("peer@local.", advertisement(kPeerHint)));
    events().found(record("peer@local.", advertisement(kPeerHint), {}));
    EXPECT_TRUE(state().devices().empty());
}

// Records with the same hint form one device. The newest record supplies the name and the port,
// and only endpoints of records with that port are listed.
TEST_F(MobileDiscoveryServiceTest, mergesRecordsOfOneHintByTheNewestAdvertisedPort) {
    search();
    events().found(record("one@local.", advertisement(kPeerHint, "Old", 4000), {"10.0.0.2"}));
    events().found(record("two@local.", advertisement(kPeerHint, "New", 5000), {"10.0.0.3", "10.0.0.4"}));
    events().found(record("three@local.", advertisement(kPeerHint, "Third", 5000), {"10.0.0.4", "10.0.0.5"}));
    auto devices = state().devices();
    ASSERT_EQ(devices.size(), 1U);
    EXPECT_EQ(devices[0].advertisement().name(), "Third");
    EXPECT_EQ(devices[0].endpoints(), (EndpointList{DeviceEndpoint("10.0.0.3", 5000), DeviceEndpoint("10.0.0.4", 5000),
                                                    DeviceEndpoint("10.0.0.5", 5000)}));

    // Found again, the first record becomes the newest and its port decides.
    events().found(record("one@local.", advertisement(kPeerHint, "Old", 4000), {"10.0.0.2"}));
    devices = state().devices();
    ASSERT_EQ(devices.size(), 1U);
    EXPECT_EQ(devices[0].advertisement().name(), "Old");
    EXPECT_EQ(devices[0].endpoints(), (EndpointList{DeviceEndpoint("10.0.0.2", 4000)}));
}

TEST_F(MobileDiscoveryServiceTest, sortsByNameThenServiceIdInPlainTextOrder) {
    search();
    // The hints '1' and '2' go to the two devices named "a", so that only the service id can
    // decide their order.
    const std::string hints[] = {std::string(32, 'd'), std::string(32, 'e'), std::string(32, '1'), std::string(32, '2'),
                                 std::string(32, 'f')};
    events().found(record("1", advertisement(hints[0], "b")));
    events().found(record("2", advertisement(hints[1], "B")));
    events().found(record("3", advertisement(hints[2], "a")));
    events().found(record("4", advertisement(hints[3], "a")));
    // U+FF21 sorts after U+1F600 by UTF-16 code units, though before it by code points.
    events().found(record("5", advertisement(hints[4], "\xEF\xBC\xA1")));
    // U+1F600 is stored as D83D DE00 in UTF-16, and D83D is below FF21. Comparing the UTF-8 bytes
    // would give the opposite order, since EF is below F0.
    events().found(record("6", advertisement(std::string(32, '0'), "\xF0\x9F\x98\x80")));
    EXPECT_EQ(deviceNames(), (std::vector<std::string>{"B", "a", "a", "b", "\xF0\x9F\x98\x80", "\xEF\xBC\xA1"}));
    const auto listed = state().devices();
    // The names alone cannot tell the two "a" entries apart, so the id shows that '1' came before
    // '2'.
    EXPECT_EQ(listed[1].serviceId(), "mdns:" + hints[2]);
}

TEST_F(MobileDiscoveryServiceTest, lostRemovesTheRecordAndKeepsTheStatus) {
    search();
    events().found(record("peer@local.", advertisement(kPeerHint)));
    const auto withPeer = state();
    states_.clear();
    // Losing a key that was never found must not notify subscribers.
    events().lost("unknown@local.");
    EXPECT_EQ(state(), withPeer);
    EXPECT_TRUE(states_.empty());
    events().lost("peer@local.");
    EXPECT_EQ(state(), DiscoveryState(DiscoveryStatus::SEARCHING));
}

TEST_F(MobileDiscoveryServiceTest, anyStatusButSearchingClearsTheDevices) {
    search();
    events().found(record("peer@local.", advertisement(kPeerHint)));
    events().status(DiscoveryStatus::NETWORK_UNAVAILABLE);
    EXPECT_EQ(state(), DiscoveryState(DiscoveryStatus::NETWORK_UNAVAILABLE));
    events().status(DiscoveryStatus::SEARCHING);
    // Returning to SEARCHING does not bring the peer back; it must be found again.
    EXPECT_TRUE(state().devices().empty());
    events().found(record("other@local.", advertisement(kOtherHint)));
    EXPECT_EQ(state().devices().size(), 1U);

    events().status(DiscoveryStatus::FAILED, "Bonjour error: -3");
    EXPECT_EQ(state(), DiscoveryState(DiscoveryStatus::FAILED, {}, "Bonjour error: -3"));
    // FAILED needs a message and SEARCHING must not have one. The refusal reaches whoever reported
    // the status.
    EXPECT_THROW(events().status(DiscoveryStatus::FAILED), runtime::ArgumentError);
    EXPECT_THROW(events().status(DiscoveryStatus::SEARCHING, "x"), runtime::ArgumentError);
}

TEST_F(MobileDiscoveryServiceTest, dropsEveryEventOfAClosedSession) {
    search();
    // Keeps the closed session and its sink alive, as a platform callback that arrives late would.
    auto old = sessions_.back();
    service_.stop();
    EXPECT_EQ(old->closes, 1);
    EXPECT_EQ(state(), DiscoveryState(DiscoveryStatus::STOPPED));
    // A second session is now searching, so a late event let through would change its state and
    // show up in states_.
    search();
    states_.clear();
    old->events->status(DiscoveryStatus::NETWORK_UNAVAILABLE);
    old->events->found(record("peer@local.", advertisement(kPeerHint)));
    old->events->lost("peer@local.");
    EXPECT_TRUE(states_.empty());
    EXPECT_EQ(state(), DiscoveryState(DiscoveryStatus::SEARCHING));
}

TEST_F(MobileDiscoveryServiceTest, aFailingFactoryGivesFailedWithItsMessage) {
    struct Row {
        const char* name;
        std::exception_ptr failure;
        const char* expected;
    };
    // An empty message is replaced by a fixed text, because a FAILED state needs one.
    const Row rows[] = {
        {"with a message", std::make_exception_ptr(runtime::StateError("Required value was null.")),
         "Required value was null."},
        {"without a message", std::make_exception_ptr(std::runtime_error("")), "discovery start failed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        openFailure_ = row.failure;
        service_.start(advertisement(kOwnHint));
        EXPECT_EQ(state(), DiscoveryState(DiscoveryStatus::FAILED, {}, row.expected));
        // A failed start leaves no running identity, so there is nothing to update.
        EXPECT_THROW(service_.update(advertisement(kOwnHint)), runtime::StateError);
    }
    // A single space is not empty, so the fallback text is not used, yet it is refused as a
    // failure message. That error leaves start() and the state stays at STARTING.
    openFailure_ = std::make_exception_ptr(std::runtime_error(" "));
    try {
        service_.start(advertisement(kOwnHint, "Other"));
        ADD_FAILURE() << "accepted";
    } catch (const runtime::ArgumentError& error) {
        EXPECT_STREQ(error.what(), "discovery failure is empty");
    }
    EXPECT_EQ(state(), DiscoveryState(DiscoveryStatus::STARTING));

    // Cancellation is passed on to the caller instead of becoming a FAILED state.
    openFailure_ = std::make_exception_ptr(runtime::CancelledError());
    EXPECT_THROW(service_.start(advertisement(kOwnHint, "Again")), runtime::CancelledError);
}

TEST_F(MobileDiscoveryServiceTest, stopPublishesStoppedEvenWhenClosingFails) {
    search();
    session().closeFailure = std::make_exception_ptr(runtime::StateError("close failed"));
    // The close error still reaches the caller, but only after the service has let go of the
    // session: the state is STOPPED and a later update finds nothing running.
    EXPECT_THROW(service_.stop(), runtime::StateError);
    EXPECT_EQ(state(), DiscoveryState(DiscoveryStatus::STOPPED));
    EXPECT_THROW(service_.update(advertisement(kOwnHint)), runtime::StateError);
}

TEST_F(MobileDiscoveryServiceTest, permissionDeniedStopsTheSession) {
    search();
    events().found(record("peer@local.", advertisement(kPeerHint)));
    states_.clear();
    service_.permissionDenied();
    EXPECT_EQ(session().closes, 1);
    // Closing publishes STOPPED first, so subscribers see two changes, and the found peer is gone
    // in both.
    EXPECT_EQ(statuses(), (std::vector{DiscoveryStatus::STOPPED, DiscoveryStatus::PERMISSION_DENIED}));
    EXPECT_EQ(state(), DiscoveryState(DiscoveryStatus::PERMISSION_DENIED));
}

TEST_F(MobileDiscoveryServiceTest, resolveAsksForEveryRecordOfTheDeviceInTurn) {
    EXPECT_FALSE(service_.resolve("mdns:" + kPeerHint).has_value()) << "no session";
    search();
    events().found(record("one@local.", advertisement(kPeerHint), {"10.0.0.2"}));
    events().found(record("two@local.", advertisement(kPeerHint), {"10.0.0.3"}));
    events().found(record("other@local.", advertisement(kOtherHint, "Other")));
    // Only the first of the peer's two records resolves; the second gives nothing.
    session().onResolve = [](const std::string& key) -> std::optional<DiscoveryRecord> {
        if (key == "one@local.") {
            return record(key, advertisement(kPeerHint), {"10.0.0.9"});
        }
        return std::nullopt;
    };
    const auto device = service_.resolve("mdns:" + kPeerHint);
    // Both records are asked in the order they were found; a successful answer does not end the
    // round.
    EXPECT_EQ(session().resolved, (std::vector<std::string>{"one@local.", "two@local."}));
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(device->endpoints(), (EndpointList{DeviceEndpoint("10.0.0.9", 4242)}));
    EXPECT_EQ(state().devices().size(), 2U);

    // The device's only record resolving to nothing takes it off the list.
    session().resolved.clear();
    session().onResolve = [](const std::string&) { return std::nullopt; };
    EXPECT_FALSE(service_.resolve("mdns:" + kPeerHint).has_value());
    EXPECT_EQ(deviceNames(), (std::vector<std::string>{"Other"}));

    states_.clear();
    EXPECT_FALSE(service_.resolve("mdns:" + std::string(32, 'f')).has_value());
    ASSERT_EQ(states_.size(), 0U) << "an equal state is published, which notifies no one";
}

TEST_F(MobileDiscoveryServiceTest, anEventDuringResolutionWinsOverItsAnswer) {
    search();
    events().found(record("one@local.", advertisement(kPeerHint), {"10.0.0.2"}));
    session().onResolve = [this](const std::string& key) -> std::optional<DiscoveryRecord> {
        // Reported on the resolving thread, from inside the service's own call. The test
        // dispatcher's mutex is recursive, so locking it again here cannot deadlock.
        events().found(record(key, advertisement(kPeerHint, "Renamed"), {"10.0.0.7"}));
        return record(key, advertisement(kPeerHint), {"10.0.0.8"});
    };
    const auto device = service_.resolve("mdns:" + kPeerHint);
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(device->advertisement().name(), "Renamed");
    EXPECT_EQ(device->endpoints(), (EndpointList{DeviceEndpoint("10.0.0.7", 4242)}));

    // The same rule for a loss: the late answer must not bring back a record that was removed
    // meanwhile.
    session().onResolve = [this](const std::string& key) -> std::optional<DiscoveryRecord> {
        events().lost(key);
        return record(key, advertisement(kPeerHint), {"10.0.0.8"});
    };
    EXPECT_FALSE(service_.resolve("mdns:" + kPeerHint).has_value());
    EXPECT_TRUE(state().devices().empty());
}

TEST_F(MobileDiscoveryServiceTest, aResolutionOutlivedByItsSessionGivesNone) {
    search();
    events().found(record("one@local.", advertisement(kPeerHint)));
    // Stops the service while the answer is pending. The answer then belongs to a closed session
    // and must neither be returned nor change the STOPPED state.
    session().onResolve = [this](const std::string& key) -> std::optional<DiscoveryRecord> {
        service_.stop();
        return record(key, advertisement(kPeerHint));
    };
    EXPECT_FALSE(service_.resolve("mdns:" + kPeerHint).has_value());
    EXPECT_EQ(state(), DiscoveryState(DiscoveryStatus::STOPPED));

    search();
    events().found(record("one@local.", advertisement(kPeerHint)));
    // Here the session stays open, but its status change has cleared the devices, so the answer is
    // dropped as well.
    session().onResolve = [this](const std::string& key) -> std::optional<DiscoveryRecord> {
        events().status(DiscoveryStatus::NETWORK_UNAVAILABLE);
        return record(key, advertisement(kPeerHint));
    };
    EXPECT_FALSE(service_.resolve("mdns:" + kPeerHint).has_value()) << "no longer searching";
}

} // namespace
} // namespace tandrel::device
