/*
 * Checks what GeneralTransferState derives from its plain fields: item counts and byte sums,
 * whether a send is possible, which jobs are active and when two snapshots are equal. The sending
 * and equality tests start from sendable(), a state that passes, and alter a copy of it, so a
 * different answer points to the altered condition. The size and sending tests walk tables of
 * rows, each on a fresh state under its own SCOPED_TRACE, so the order of the rows does not
 * matter.
 */
#include "StateFixtures.h"

#include "device/ConnectionTarget.h"
#include "session/PairUri.h"
#include "ui/general/GeneralTransferState.h"

#include <gtest/gtest.h>

#include <limits>

namespace tandrel::ui {
namespace {

using device::ConnectionTarget;
using device::DiscoveryState;
using device::DiscoveryStatus;
using transfer::TransferJobState;
using namespace test;

// Two service ids of the same shape. discovered() gives both the same advertised name and
// endpoint, so a test can swap one device for the other and change the id alone.
const std::string kNearA = "mdns:" + std::string(32, 'a');
const std::string kNearB = "mdns:" + std::string(32, 'b');
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Everything in place for a send to the nearby device A.
GeneralTransferState sendable() {
    GeneralTransferState state;
    state.ready = true;
    state.discovery = DiscoveryState(DiscoveryStatus::SEARCHING, {discovered(kNearA, true, {1, 2})});
    // The target has to carry the id of the discovered entry above: with another id the receiver
    // counts as gone from the list and canSend() turns false.
    state.selectedDevice = SelectedDevice{"Masaüstü", ConnectionTarget::Nearby(kNearA)};
    state.selections = {selection("t1", {10})};
    return state;
}

TEST(GeneralTransferStateTest, DefaultSnapshotHasNothingToSendOrRun) {
    const GeneralTransferState state;
    EXPECT_EQ(state.name, "Tandrel");
    EXPECT_TRUE(state.receiving);
    EXPECT_TRUE(state.destinationEditable);
    EXPECT_EQ(state.discovery, DiscoveryState(DiscoveryStatus::STOPPED));
    EXPECT_EQ(state.itemCount(), 0);
    EXPECT_EQ(state.knownBytes(), 0);
    // With nothing selected the total is a known 0, not an empty optional, which stands for an
    // unknown size.
    EXPECT_EQ(state.totalBytes(), std::optional<std::int64_t>(0));
    EXPECT_FALSE(state.canSend());
    EXPECT_TRUE(state.active().empty());
    EXPECT_FALSE(state.hasRunningWork());
}

TEST(GeneralTransferStateTest, SelectionSizes) {
    struct Row {
        const char* name;
        std::vector<transfer::SelectedContent> selections;
        std::int32_t items;
        std::int64_t known;
        std::optional<std::int64_t> total;
    };
    // In the first row 10 + 5 + 7 gives 22 over 3 items. In the second kMax + 5 stays at kMax,
    // since a plain signed addition would overflow. In the third the item without a size still
    // counts as one of the 3, but the known sum stops at 10 + 7 = 17.
    const std::vector<Row> rows = {
        {"two selections add up", {selection("a", {10, 5}), selection("b", {7})}, 3, 22, 22},
        {"the sum saturates instead of wrapping", {selection("a", {kMax}), selection("b", {5})}, 2, kMax, kMax},
        {"an unknown size leaves only the known sum",
         {selection("a", {10, std::nullopt}), selection("b", {7})},
         3,
         17,
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GeneralTransferState state;
        state.selections = row.selections;
        EXPECT_EQ(state.itemCount(), row.items);
        EXPECT_EQ(state.knownBytes(), row.known);
        EXPECT_EQ(state.totalBytes(), row.total);
    }
}

TEST(GeneralTransferStateTest, CanSendNeedsEveryCondition) {
    const auto pairing = session::PairUri("10.0.0.2", 9000, std::vector<std::uint8_t>(32, 1), "PC");
    struct Row {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture. The pairing link
        // case needs the local pairing and therefore stands after the loop.
        void (*change)(GeneralTransferState&);
        bool canSend;
    };
    const std::vector<Row> rows = {
        {"everything in place", [](GeneralTransferState&) {}, true},
        {"no receiver", [](GeneralTransferState& s) { s.selectedDevice.reset(); }, false},
        {"the nearby receiver left the list",
         [](GeneralTransferState& s) { s.discovery = DiscoveryState(DiscoveryStatus::SEARCHING); }, false},
        {"the nearby receiver does not accept",
         [](GeneralTransferState& s) {
             s.discovery = DiscoveryState(DiscoveryStatus::SEARCHING, {discovered(kNearA, false, {2})});
         },
         false},
        {"the nearby receiver speaks only version 1",
         [](GeneralTransferState& s) {
             // sendable() offers versions 1 and 2. Without 2 the receiver is refused although it
             // accepts.
             s.discovery = DiscoveryState(DiscoveryStatus::SEARCHING, {discovered(kNearA, true, {1})});
         },
         false},
        {"another device has the version",
         [](GeneralTransferState& s) {
             // The listed device accepts and has version 2, but the selection still points to
             // kNearA: the lookup goes by id, not by the first suitable device.
             s.discovery = DiscoveryState(DiscoveryStatus::SEARCHING, {discovered(kNearB, true, {2})});
         },
         false},
        {"a direct receiver needs no discovery",
         [](GeneralTransferState& s) {
             s.discovery = DiscoveryState(DiscoveryStatus::STOPPED);
             // Discovery is stopped and its list is empty, yet the answer stays true: a direct
             // target brings its own endpoint.
             s.selectedDevice = SelectedDevice{"Tandrel", ConnectionTarget::Direct(device::DeviceEndpoint("h", 1))};
         },
         true},
        {"stack not ready", [](GeneralTransferState& s) { s.ready = false; }, false},
        {"selection being prepared", [](GeneralTransferState& s) { s.selectionBusy = true; }, false},
        {"nothing selected", [](GeneralTransferState& s) { s.selections.clear(); }, false},
        {"something unreadable",
         [](GeneralTransferState& s) {
             // One unreadable item blocks the send even though the readable selection is still in
             // place.
             s.unavailable = {transfer::UnavailableContent("a.jpg", transfer::ContentAccessFailure::IO_ERROR)};
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GeneralTransferState state = sendable();
        row.change(state);
        EXPECT_EQ(state.canSend(), row.canSend);
    }

    SCOPED_TRACE("a computer's pairing link is never a receiver");
    GeneralTransferState state = sendable();
    state.selectedDevice = SelectedDevice{"PC", ConnectionTarget::LegacyQr(pairing)};
    EXPECT_FALSE(state.canSend());
}

TEST(GeneralTransferStateTest, ActiveJobsAndRunningWork) {
    const GeneralJob completed{job(TransferJobState::FAILED), "A", std::nullopt};
    const GeneralJob failed{job(TransferJobState::CANCELLED), "B", std::nullopt};
    const GeneralJob paused{job(TransferJobState::PAUSED), "C", std::nullopt};
    const GeneralJob queued{job(TransferJobState::QUEUED), "D", std::nullopt};

    GeneralTransferState state;
    // Ended and unfinished jobs alternate, so active() has to filter without reordering: FAILED
    // and CANCELLED drop out, PAUSED and QUEUED keep their list order.
    state.jobs = {completed, paused, failed, queued};
    EXPECT_EQ(state.active(), (std::vector<GeneralJob>{paused, queued}));
    EXPECT_TRUE(state.hasRunningWork());

    state.jobs = {completed, paused, paused};
    EXPECT_FALSE(state.hasRunningWork()) << "paused jobs are no running work";

    // The jobs are still the paused ones, so the answer now comes from legacyReceiving alone.
    state.legacyReceiving = true;
    EXPECT_TRUE(state.hasRunningWork());
}

TEST(GeneralTransferStateTest, EqualityCoversTheJobsAndSelections) {
    const GeneralTransferState base = sendable();
    GeneralTransferState same = base;
    EXPECT_EQ(same, base);

    // The id and size repeat those of sendable(), but selection() builds a new manifest, so equal
    // values are not enough.
    same.selections = {selection("t1", {10})};
    EXPECT_NE(same, base) << "a manifest is the same only as the one body it shares";

    GeneralTransferState withJob = base;
    withJob.jobs = {GeneralJob{job(TransferJobState::QUEUED), "A", std::nullopt}};
    GeneralTransferState otherState = withJob;
    // Both lists hold one job with the same manifest. Just the job itself has moved on from
    // QUEUED, so comparing list lengths or ids would miss the change.
    otherState.jobs = {
        GeneralJob{withJob.jobs[0].job.transition(transfer::TransferJobEvent::Connect{}), "A", std::nullopt}};
    EXPECT_NE(otherState, withJob);

    GeneralTransferState dismissed = base;
    dismissed.error = "x";
    EXPECT_NE(dismissed, base);
    dismissed.error.reset();
    EXPECT_EQ(dismissed, base);
}

} // namespace
} // namespace tandrel::ui
