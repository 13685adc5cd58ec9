/*
 * Drives a discovery session with no network, by calling the handlers it left on a fake DNS-SD
 * platform and comparing the event lines a recorder collected. Two paths are followed: a browse
 * result starts a background resolution whose outcome goes to the events, while resolve() runs on
 * its own thread and waits for an answer, a time-out, a stop request or a close. Both threads
 * share the platform's dispatcher as their lock, and a manual clock decides when time passes.
 * Expected lines cover only what happened since the last take().
 */
#include "platform/device/IosDiscoverySession.h"
#include "FakeDnsSd.h"
#include "device/DiscoveryTxt.h"
#include "runtime/CancelledError.h"
#include "runtime/ManualClock.h"

#include <gtest/gtest.h>

#include <future>
#include <sys/socket.h>

namespace tandrel::device {
namespace {

using platform::BrowserState;
using platform::DnsSdError;
using platform::DnsSdErrorDomain;
using platform::PathStatus;
using platform::ServiceInstance;
using platform::testing::FakeDnsSd;
using platform::testing::FakeNetService;
using platform::testing::ipv4Address;
using platform::testing::ipv6Address;

const std::string kOwnHint(32, 'a');
const std::string kPeerHint(32, 'b');
// Instance name, "@" and domain with its final dot. The service type is not part of the key, so
// reports of "_tandrel._tcp" and "_tandrel._tcp." for one name concern the same key.
const std::string kPeerKey = "tandrel-" + kPeerHint + "@local.";

DeviceAdvertisement advertisement(const std::string& hint, const std::string& name = "Peer") {
    return DeviceAdvertisement(name, hint, 4242, {2}, {transfer::TransferContentKind::FILE}, true);
}

ServiceInstance instance(const std::string& type = "_tandrel._tcp", const std::string& hint = kPeerHint) {
    return ServiceInstance{"tandrel-" + hint, type, "local.", {{2, 0}}};
}

// Keeps the order that the encoder gives. The opening test compares the published record entry by
// entry with this one, so a change of order there would fail it.
platform::TxtRecord txtOf(const DeviceAdvertisement& advertised) {
    platform::TxtRecord txt;
    for (const auto& entry : DiscoveryTxt::encode(advertised)) {
        txt.emplace_back(entry.key, entry.value);
    }
    return txt;
}

platform::ResolvedService resolved(const DeviceAdvertisement& advertised,
                                   std::vector<platform::SocketAddressBytes> addresses = {
                                       ipv4Address("10.0.0.2", 4242)}) {
    return platform::ResolvedService{txtOf(advertised), advertised.port(), std::move(addresses)};
}

class RecordingEvents final : public DiscoveryEvents {
public:
    void found(const DiscoveryRecord& record) override {
        std::string hosts;
        for (const auto& endpoint : record.endpoints()) {
            hosts += " " + endpoint.host();
        }
        seen.push_back("found " + record.key() + " " + record.advertisement().name() + hosts);
        records.push_back(record);
    }
    void lost(const std::string& key) override { seen.push_back("lost " + key); }
    void status(DiscoveryStatus status, const std::optional<std::string>& failure) override {
        seen.push_back("status " + std::string(name(status)) + (failure ? " " + *failure : ""));
    }
    // Leaves `seen` empty, so each call gives only the lines since the one before. `records` is
    // left alone, which is why a test can still read records.back() after a take().
    std::vector<std::string> take() { return std::exchange(seen, {}); }

    std::vector<std::string> seen;
    std::vector<DiscoveryRecord> records;
};

class IosDiscoverySessionTest : public ::testing::Test {
protected:
    // The session goes while the dispatcher is held, as it was opened. After a failed open() the
    // pointer is null and the reset does nothing.
    void TearDown() override {
        std::lock_guard guard(platform_->dispatcher());
        session_.reset();
    }

    // Locks the dispatcher of the current `platform_`, so a test that swaps the fake must do it
    // before calling this. Passing std::nullopt opens a session that browses without publishing.
    void open(const std::optional<DeviceAdvertisement>& advertised = advertisement(kOwnHint, "Me")) {
        std::lock_guard guard(platform_->dispatcher());
        session_ = IosDiscoverySession::open(platform_, clock_, advertised, events_);
    }
    void browserState(BrowserState state, std::optional<DnsSdError> error = std::nullopt) {
        platform_->browser->onState(state, error);
    }
    void path(PathStatus status) { platform_->pathMonitor->onUpdate(status); }
    // The browser reports a pair of before and after: nothing before means an addition, nothing
    // after (as in remove) a removal.
    void add(const ServiceInstance& added = instance()) { platform_->browser->onResults(std::nullopt, added); }
    void remove(const ServiceInstance& removed = instance()) { platform_->browser->onResults(removed, std::nullopt); }
    // The latest object made for resolution.
    std::shared_ptr<FakeNetService> latest() { return platform_->service(platform_->serviceCount() - 1); }

    // A requested resolution on a thread of its own, as the service would call it, holding the
    // dispatcher; it lets go of it while it waits.
    std::future<std::optional<DiscoveryRecord>> resolveAsync(const std::string& key, std::stop_token stop = {}) {
        // Counted before the thread starts, so that the check for `before + 1` below proves that
        // this request made one object of its own.
        const auto before = platform_->serviceCount();
        auto answer = std::async(std::launch::async, [this, key, stop] {
            std::lock_guard guard(platform_->dispatcher());
            return session_->resolve(key, stop);
        });
        // Returns once the other thread waits on the clock. Only then is latest() sure to be the
        // requested object, and only then does advancing the clock reach a wait that has begun.
        EXPECT_TRUE(clock_.awaitWaiters(1));
        EXPECT_EQ(platform_->serviceCount(), before + 1);
        return answer;
    }

    std::shared_ptr<FakeDnsSd> platform_ = std::make_shared<FakeDnsSd>();
    runtime::ManualClock clock_;
    std::shared_ptr<RecordingEvents> events_ = std::make_shared<RecordingEvents>();
    std::shared_ptr<IosDiscoverySession> session_;
};

TEST_F(IosDiscoverySessionTest, opensPublicationBrowserAndPathMonitor) {
    open();
    // The browser is given the type without a final dot, the publication below with one.
    EXPECT_EQ(platform_->browsedType, "_tandrel._tcp");
    EXPECT_EQ(platform_->browsedDomain, "local.");
    ASSERT_NE(platform_->publication, nullptr);
    EXPECT_EQ(platform_->publication->domain, "local.");
    EXPECT_EQ(platform_->publication->type, "_tandrel._tcp.");
    EXPECT_EQ(platform_->publication->name, "tandrel-" + kOwnHint);
    EXPECT_EQ(platform_->publication->port, 4242);
    EXPECT_EQ(platform_->publication->txt, txtOf(advertisement(kOwnHint, "Me")));
    EXPECT_TRUE(platform_->publication->onFailure);
    EXPECT_TRUE(platform_->browser->onState);
    EXPECT_TRUE(platform_->pathMonitor->onUpdate);
    EXPECT_TRUE(events_->take().empty()) << "opening sends no event";

    // Closing has to end all three parts. The fake still holds them afterwards, so their flags can
    // be read.
    session_->close();
    EXPECT_TRUE(platform_->publication->stopped);
    EXPECT_TRUE(platform_->browser->cancelled);
    EXPECT_TRUE(platform_->pathMonitor->cancelled);
}

TEST_F(IosDiscoverySessionTest, browsingOnlyPublishesNothing) {
    open(std::nullopt);
    EXPECT_EQ(platform_->publication, nullptr);
    EXPECT_TRUE(platform_->browser->onState);
    session_->close();
    EXPECT_TRUE(platform_->browser->cancelled);
}

TEST_F(IosDiscoverySessionTest, openingFailsWithNothingStarted) {
    struct Row {
        const char* name;
        bool pathMonitor, browser, txt;
        const char* message;
    };
    // Each row takes away one thing and leaves the other two working, so the message belongs to
    // that one cause.
    const Row rows[] = {
        {"no path monitor", false, true, true, "Required value was null."},
        {"no browser", true, false, true, "Required value was null."},
        {"TXT record refused", true, true, false, "Bonjour TXT publication failed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh fake for each row resets the start counter and the refusals of the row before.
        platform_ = std::make_shared<FakeDnsSd>();
        platform_->canMakePathMonitor = row.pathMonitor;
        platform_->canMakeBrowser = row.browser;
        platform_->acceptTxt = row.txt;
        try {
            open();
            ADD_FAILURE() << "opened";
        } catch (const runtime::StateError& error) {
            EXPECT_STREQ(error.what(), row.message);
        }
        // In the last row the path monitor and browser could both be made, yet neither was
        // started: everything that can be refused comes before the first start.
        EXPECT_EQ(platform_->starts.started, 0);
    }
}

TEST_F(IosDiscoverySessionTest, statusFollowsBrowserAndPath) {
    open();
    path(PathStatus::SATISFIED);
    EXPECT_TRUE(events_->take().empty()) << "a path before the browser is ready says nothing";
    // A missing network is reported at once, even before the browser is ready. Ready then reports
    // the state of the path, still unsatisfied, which gives the same line a second time.
    path(PathStatus::UNSATISFIED);
    browserState(BrowserState::READY);
    EXPECT_EQ(events_->take(), (std::vector<std::string>{"status NETWORK_UNAVAILABLE", "status NETWORK_UNAVAILABLE"}));

    add();
    const auto background = latest();
    path(PathStatus::SATISFIED);
    EXPECT_EQ(events_->take(), (std::vector<std::string>{"status SEARCHING"}));
    // Every known instance is resolved again, with its stored object.
    EXPECT_EQ(latest(), background);
    // Two starts, one from add() and one from the path's return. The single stop ended the first
    // run before the second began on the same object.
    EXPECT_EQ(background->resolves, 2);
    EXPECT_EQ(background->stops, 1);
    EXPECT_TRUE(background->resolving());

    struct Row {
        const char* name;
        BrowserState state;
        std::optional<DnsSdError> error;
        std::vector<std::string> expected;
    };
    // The path is satisfied throughout these rows, so "waiting" alone is enough for
    // NETWORK_UNAVAILABLE. A failure without an error shows code 0, the error's domain does not
    // alter the text, and the last two states send nothing.
    const Row rows[] = {
        {"waiting", BrowserState::WAITING, std::nullopt, {"status NETWORK_UNAVAILABLE"}},
        {"failed without error", BrowserState::FAILED, std::nullopt, {"status FAILED Bonjour error: 0"}},
        {"failed in the posix domain",
         BrowserState::FAILED,
         DnsSdError{DnsSdErrorDomain::POSIX, -65570},
         {"status FAILED Bonjour error: -65570"}},
        {"failed with a dns error",
         BrowserState::FAILED,
         DnsSdError{DnsSdErrorDomain::DNS, -65563},
         {"status FAILED Bonjour error: -65563"}},
        {"cancelled", BrowserState::CANCELLED, std::nullopt, {}},
        {"invalid", BrowserState::INVALID, std::nullopt, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        browserState(row.state, row.error);
        EXPECT_EQ(events_->take(), row.expected);
    }
}

TEST_F(IosDiscoverySessionTest, deniedPermissionSilencesThePathUntilReady) {
    open();
    browserState(BrowserState::READY);
    add();
    events_->take();
    const auto resolutions = platform_->serviceCount();
    // The same WAITING state without this error would read NETWORK_UNAVAILABLE; the policy code
    // turns it into a denial.
    browserState(BrowserState::WAITING, DnsSdError{DnsSdErrorDomain::DNS, platform::kDnsSdPolicyDenied});
    EXPECT_EQ(events_->take(), (std::vector<std::string>{"status PERMISSION_DENIED"}));
    path(PathStatus::SATISFIED);
    path(PathStatus::UNSATISFIED);
    EXPECT_TRUE(events_->take().empty());
    // The path updates are silent but still remembered. Had the last one been UNSATISFIED, the
    // ready state below would report NETWORK_UNAVAILABLE instead of SEARCHING.
    path(PathStatus::SATISFIED);
    EXPECT_EQ(platform_->serviceCount(), resolutions) << "no resolution while denied";
    browserState(BrowserState::READY);
    EXPECT_EQ(events_->take(), (std::vector<std::string>{"status SEARCHING"}));
}

TEST_F(IosDiscoverySessionTest, publicationFailuresReportWithoutChangingTheFlags) {
    open();
    browserState(BrowserState::READY);
    events_->take();
    // A denial from the publication is reported like one from the browser but does not silence the
    // path: the SATISFIED update below still gives SEARCHING, which also shows that the browser
    // still counts as ready.
    platform_->publication->onFailure(platform::kDnsSdPolicyDenied);
    platform_->publication->onFailure(-65540);
    EXPECT_EQ(events_->take(),
              (std::vector<std::string>{"status PERMISSION_DENIED", "status FAILED Bonjour error: -65540"}));
    path(PathStatus::SATISFIED);
    EXPECT_EQ(events_->take(), (std::vector<std::string>{"status SEARCHING"}));
}

TEST_F(IosDiscoverySessionTest, mapsBrowseResultsOfItsOwnTypeOnly) {
    open();
    browserState(BrowserState::READY);
    events_->take();
    // Letter case and protocol both have to match. The removal is tried as well, because a foreign
    // type must not produce a "lost" line either.
    for (const char* type : {"_other._tcp", "_Tandrel._tcp", "_tandrel._udp"}) {
        SCOPED_TRACE(type);
        add(instance(type));
        remove(instance(type));
    }
    EXPECT_EQ(platform_->serviceCount(), 0U);
    EXPECT_TRUE(events_->take().empty());

    // One final dot is accepted. Both reports have the same key, so two objects are made and the
    // first is stopped once.
    add(instance("_tandrel._tcp."));
    add(instance("_tandrel._tcp"));
    EXPECT_EQ(platform_->serviceCount(), 2U);
    EXPECT_EQ(platform_->service(0)->stops, 1) << "the second report supersedes the first resolution";
    EXPECT_EQ(platform_->service(0)->instance().type, "_tandrel._tcp.") << "the type as received";

    remove(instance("_tandrel._tcp", std::string(32, 'c')));
    EXPECT_EQ(events_->take(), (std::vector<std::string>{"lost tandrel-" + std::string(32, 'c') + "@local."}))
        << "a removal is reported even for a key never found";
}

TEST_F(IosDiscoverySessionTest, backgroundResolutionReportsFoundOrLost) {
    open();
    browserState(BrowserState::READY);
    events_->take();
    add();
    auto service = latest();
    EXPECT_EQ(service->timeoutMs, 5'000);
    sockaddr unix_address{};
    unix_address.sa_family = AF_UNIX;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&unix_address);
    // Five addresses give two hosts: the repeated IPv4 address is listed once, and the 8-byte one
    // and the AF_UNIX one are left out. The order of the rest is kept.
    service->succeed(
        resolved(advertisement(kPeerHint),
                 {ipv4Address("10.0.0.2", 4242), ipv4Address("10.0.0.2", 4242), ipv6Address("fe80::2", 4242),
                  platform::SocketAddressBytes(8, 0), platform::SocketAddressBytes(raw, raw + sizeof unix_address)}));
    EXPECT_EQ(events_->take(), (std::vector<std::string>{"found " + kPeerKey + " Peer 10.0.0.2 fe80::2"}));
    EXPECT_EQ(service->stops, 1);

    // A record without usable addresses is still found; the service drops it.
    add();
    latest()->succeed(resolved(advertisement(kPeerHint), {}));
    EXPECT_EQ(events_->take(), (std::vector<std::string>{"found " + kPeerKey + " Peer"}));

    // A TXT record without caps cannot make a record.
    add();
    auto txt = txtOf(advertisement(kPeerHint));
    std::erase_if(txt, [](const auto& entry) { return entry.first == "caps"; });
    latest()->succeed(platform::ResolvedService{txt, 4242, {ipv4Address("10.0.0.2", 4242)}});
    add();
    // No TXT record at all ends like one lacking "caps": the resolution succeeded, but the key is
    // reported lost, hence two equal lines.
    latest()->succeed(platform::ResolvedService{std::nullopt, 4242, {ipv4Address("10.0.0.2", 4242)}});
    EXPECT_EQ(events_->take(), (std::vector<std::string>{"lost " + kPeerKey, "lost " + kPeerKey}));
}

TEST_F(IosDiscoverySessionTest, resolutionFailuresAreLoggedOrDenied) {
    open();
    browserState(BrowserState::READY);
    events_->take();
    add();
    // An ordinary failure is only logged and says nothing to the events. The denial further down
    // does the opposite, so the log stays at one line.
    latest()->fail(-15);
    EXPECT_TRUE(events_->take().empty());
    EXPECT_EQ(platform_->logged, (std::vector<std::string>{"Tandrel Bonjour resolution failed: -15"}));
    add();
    latest()->fail(platform::kDnsSdPolicyDenied);
    EXPECT_EQ(events_->take(), (std::vector<std::string>{"status PERMISSION_DENIED"}));
    EXPECT_EQ(platform_->logged.size(), 1U);
}

TEST_F(IosDiscoverySessionTest, aReplacedOrRemovedInstanceDiscardsItsResolution) {
    open();
    browserState(BrowserState::READY);
    events_->take();
    add();
    auto replaced = latest();
    // The replaced object's callback still arrives, as a platform may deliver one already queued.
    auto handler = replaced->onResolved;
    add();
    handler(resolved(advertisement(kPeerHint)));
    EXPECT_TRUE(events_->take().empty());

    auto current = latest();
    auto lateFailure = current->onFailure;
    remove();
    // After a removal a late failure is dropped entirely. Only the "lost" line remains, and the
    // log stays empty too.
    lateFailure(-15);
    EXPECT_EQ(events_->take(), (std::vector<std::string>{"lost " + kPeerKey}));
    EXPECT_TRUE(platform_->logged.empty());
}

TEST_F(IosDiscoverySessionTest, requestedResolutionOfAnUnknownKeyGivesNoneAtOnce) {
    open();
    std::lock_guard guard(platform_->dispatcher());
    // Called on the test's own thread, which is possible only because an unknown key never leads
    // to a wait: nobody would advance the clock here.
    EXPECT_FALSE(session_->resolve(kPeerKey, {}).has_value());
    EXPECT_EQ(platform_->serviceCount(), 0U);
    EXPECT_TRUE(events_->take().empty());
}

TEST_F(IosDiscoverySessionTest, requestedResolutionAnswersTheCallerThenTheService) {
    open();
    browserState(BrowserState::READY);
    add();
    events_->take();
    auto background = latest();
    auto answer = resolveAsync(kPeerKey);
    auto requested = latest();
    EXPECT_NE(requested, background);
    EXPECT_TRUE(background->resolving()) << "a requested resolution runs beside the background one";
    {
        // The waiting thread let go of the dispatcher, so the test can take it to complete the
        // request. The waiter gets its answer after this block releases it.
        std::lock_guard guard(platform_->dispatcher());
        requested->succeed(resolved(advertisement(kPeerHint)));
    }
    const auto record = answer.get();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->key(), kPeerKey);
    // The caller and the events receive equal records from one answer. The background resolution
    // goes on running, as the last check shows.
    EXPECT_EQ(events_->records.back(), *record);
    EXPECT_EQ(events_->take(), (std::vector<std::string>{"found " + kPeerKey + " Peer 10.0.0.2"}));
    EXPECT_TRUE(background->resolving());
}

TEST_F(IosDiscoverySessionTest, requestedResolutionOfAnInstanceReportedAnewIsStale) {
    open();
    browserState(BrowserState::READY);
    add();
    events_->take();
    auto answer = resolveAsync(kPeerKey);
    auto requested = latest();
    {
        // Both calls happen under one hold of the dispatcher, so the waiting thread cannot return
        // in between. The new report comes first and makes the request stale; its success then
        // yields neither a record nor a "found" line.
        std::lock_guard guard(platform_->dispatcher());
        add();
        requested->succeed(resolved(advertisement(kPeerHint)));
    }
    EXPECT_FALSE(answer.get().has_value());
    EXPECT_TRUE(events_->take().empty());
}

TEST_F(IosDiscoverySessionTest, requestedResolutionEndsByTimeOutCloseOrCancellation) {
    open();
    browserState(BrowserState::READY);
    add();

    auto timedOut = resolveAsync(kPeerKey);
    auto first = latest();
    // Reaches the 5,000 ms limit exactly, without real waiting. The caller gets no record and the
    // object is stopped once.
    clock_.advance(5'000);
    EXPECT_FALSE(timedOut.get().has_value());
    EXPECT_FALSE(first->resolving());
    EXPECT_EQ(first->stops, 1);

    std::stop_source cancel;
    auto cancelled = resolveAsync(kPeerKey, cancel.get_token());
    auto second = latest();
    cancel.request_stop();
    // A stop request is the one ending that throws; the exception crosses threads through the
    // future. Time-out and close both give an empty answer.
    EXPECT_THROW(cancelled.get(), runtime::CancelledError);
    EXPECT_FALSE(second->resolving());

    auto closed = resolveAsync(kPeerKey);
    auto third = latest();
    {
        std::lock_guard guard(platform_->dispatcher());
        session_->close();
        // A second close has to be harmless, here even before the waiting thread has had a chance
        // to leave resolve().
        session_->close();
    }
    EXPECT_FALSE(closed.get().has_value());
    EXPECT_FALSE(third->resolving());
}

TEST_F(IosDiscoverySessionTest, nothingIsReportedAfterClose) {
    open();
    browserState(BrowserState::READY);
    add();
    events_->take();
    auto background = latest();
    // The handlers are copied while the session is open and called after its close, as callbacks
    // already on their way would be. Each would have sent an event or started work before.
    auto handler = background->onResolved;
    auto publicationFailure = platform_->publication->onFailure;
    auto browserHandler = platform_->browser->onState;
    auto results = platform_->browser->onResults;
    auto pathHandler = platform_->pathMonitor->onUpdate;
    session_->close();
    EXPECT_FALSE(background->resolving());
    handler(resolved(advertisement(kPeerHint)));
    publicationFailure(-1);
    browserHandler(BrowserState::FAILED, std::nullopt);
    results(instance(), std::nullopt);
    pathHandler(PathStatus::SATISFIED);
    EXPECT_TRUE(events_->take().empty());
    std::lock_guard guard(platform_->dispatcher());
    // The key was known until the close, so the empty answer comes from the session being closed.
    EXPECT_FALSE(session_->resolve(kPeerKey, {}).has_value());
}

} // namespace
} // namespace tandrel::device
