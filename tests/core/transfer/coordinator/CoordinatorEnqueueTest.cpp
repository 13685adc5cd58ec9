/*
 * Checks what enqueue does with a send at the moment it is called. A target that names a trusted
 * peer gives a job with that peer and a stored row, a target that names none gives a stored draft
 * without a peer, and a refused call throws and adds nothing. Each test trusts peer 7 in the real
 * store, starts the coordinator, enqueues selections over content in memory, then compares the
 * published job list with the store.
 */
#include "CoordinatorFixture.h"

#include "session/PairUri.h"
#include "session/TransportException.h"

namespace tandrel::transfer::test {
namespace {

using State = TransferJobState;

class CoordinatorEnqueueTest : public CoordinatorFixture {};

TEST_F(CoordinatorEnqueueTest, ATrustedPeerGetsItsRowAtOnceAnUnknownTargetADraft) {
    trust(7);
    auto& coordinator = start();
    std::mutex mutex;
    std::vector<State> seen;
    // Collects the states from every delivered list, so a DRAFT shown only for a moment is still
    // caught at the end. Lists can arrive on other threads, hence the mutex.
    const auto watch = coordinator.jobs().subscribe([&](const TransferJobList& list) {
        std::lock_guard lock(mutex);
        for (const auto& job : list.jobs()) {
            seen.push_back(job.state());
        }
    });

    const auto trusted = selection(*content, {10});
    coordinator.enqueue(trusted, nearby(7), "Telefon");
    const auto known = jobOf(coordinator, trusted.manifest().transferId());
    EXPECT_EQ(known.peer(), identity(7));
    EXPECT_TRUE(row(trusted.manifest().transferId(), 7));

    const auto unknown = selection(*content, {10});
    // The target carries an address and nothing about identity, so it can't be matched to peer 7
    // although that peer is trusted.
    coordinator.enqueue(unknown, device::ConnectionTarget::Direct(device::DeviceEndpoint("192.0.2.1", 4000)),
                        "Masaüstü");
    EXPECT_FALSE(jobOf(coordinator, unknown.manifest().transferId()).peer());
    const auto drafts = me.store->transfers().drafts();
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].job().id(), unknown.manifest().transferId());
    EXPECT_EQ(drafts[0].name(), "Masaüstü");

    // Newest first; a job is shown QUEUED or later, never DRAFT.
    const auto list = coordinator.jobs().value();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.jobs()[0].id(), unknown.manifest().transferId());
    EXPECT_EQ(list.jobs()[1].id(), trusted.manifest().transferId());
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), State::DRAFT), 0);
}

TEST_F(CoordinatorEnqueueTest, ADirectTargetIsTrustedOnlyByItsHint) {
    trust(7);
    auto& coordinator = start();
    const device::DeviceEndpoint address("192.0.2.1", 4000);
    const auto hinted = selection(*content, {4});
    // Both sends in this test use the same address; only the hint, made from the key that trust(7)
    // stored, differs.
    coordinator.enqueue(
        hinted, device::ConnectionTarget::Direct(address, "Telefon", device::DiscoveryTxt::identityHint(identity(7))),
        "Telefon");
    EXPECT_EQ(jobOf(coordinator, hinted.manifest().transferId()).peer(), identity(7));

    // Without a hint the device at that address may be anyone, even a trusted one: pair first.
    const auto unhinted = selection(*content, {4});
    coordinator.enqueue(unhinted, device::ConnectionTarget::Direct(address, "Telefon"), "Telefon");
    EXPECT_FALSE(jobOf(coordinator, unhinted.manifest().transferId()).peer());
    // The lookup is by peer as well as transfer id, so this shows that nothing was filed under
    // peer 7.
    EXPECT_FALSE(row(unhinted.manifest().transferId(), 7));
    EXPECT_EQ(me.store->transfers().drafts().size(), 1u);
}

TEST_F(CoordinatorEnqueueTest, RefusalsLeaveNoJobAndNoStoredRow) {
    trust(7);
    auto& coordinator = start();
    // Accepted on purpose: it supplies the id for the duplicate row, and is the one job that must
    // remain after each refusal.
    const auto taken = selection(*content, {3});
    coordinator.enqueue(taken, nearby(7), "Telefon");

    ContentManifestBuilder partial;
    content->put("mem:partial", pattern(3, 9));
    // One readable entry beside one unavailable entry: a partly readable selection is refused as a
    // whole.
    partial.add("a.bin", TransferContentKind::FILE, 3, ContentReference("mem:partial"));
    partial.unavailable("gone.bin", ContentAccessFailure::UNAVAILABLE);
    const auto notReady = partial.build();
    const auto legacy =
        device::ConnectionTarget::LegacyQr(session::PairUri("10.0.0.2", 9000, std::vector<std::uint8_t>(32, 1), "Mac"));
    // Carries peer 7's hint but lists only version 1, so the refusal comes from the version and
    // not from missing trust.
    const device::DiscoveredDevice oldDevice(
        "mdns:" + device::DiscoveryTxt::identityHint(identity(7)),
        device::DeviceAdvertisement("Telefon", device::DiscoveryTxt::identityHint(identity(7)), 4000, {1}, {}, true),
        {device::DeviceEndpoint("192.0.2.1", 4000)});

    struct Row {
        std::string name;
        std::function<void()> call;
        std::string type;
        std::string message;
    };
    // Shared by three rows and the call after close. That works only because a refusal leaves its
    // transfer id unused.
    const auto fresh = selection(*content, {3});
    const std::vector<Row> rows{
        {"content not ready", [&] { coordinator.enqueue(notReady, nearby(7), "Telefon"); }, "ArgumentError",
         "unavailable content must be explicitly excluded"},
        {"pairing link of the computer mode", [&] { coordinator.enqueue(fresh, legacy, "Mac"); },
         "DeviceUpdateRequired", "this device requires a QR pairing link or an application update"},
        {"device without version 2", [&] { coordinator.enqueue(fresh, oldDevice); }, "DeviceUpdateRequired",
         "this device requires a QR pairing link or an application update"},
        {"same transfer id again", [&] { coordinator.enqueue(taken, nearby(7), "Telefon"); }, "StateError",
         "sending again requires a new transfer id"},
        {"blank name for a draft",
         [&] {
             coordinator.enqueue(fresh, device::ConnectionTarget::Direct(device::DeviceEndpoint("192.0.2.1", 4000)),
                                 " ");
         },
         "ArgumentError", "draft is not ready"},
    };
    // Inside the loop `row` hides the fixture's row(), so the stored rows are looked up after it.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            row.call();
            ADD_FAILURE() << "nothing thrown";
        } catch (const runtime::Failure& failure) {
            EXPECT_EQ(failure.typeName(), row.type);
            EXPECT_EQ(std::string(failure.what()), row.message);
        }
        EXPECT_EQ(coordinator.jobs().value().size(), 1u);
    }
    EXPECT_FALSE(row(fresh.manifest().transferId(), 7));
    EXPECT_TRUE(me.store->transfers().drafts().empty());

    // The call below is otherwise valid, with a trusted peer and an unused id, so only closing
    // explains its refusal. TearDown closes the coordinator a second time.
    coordinator.close();
    expectFailure<runtime::StateError>([&] { coordinator.enqueue(fresh, nearby(7), "Telefon"); },
                                       "transfer coordinator is closed");
    EXPECT_FALSE(row(fresh.manifest().transferId(), 7));
}

} // namespace
} // namespace tandrel::transfer::test
