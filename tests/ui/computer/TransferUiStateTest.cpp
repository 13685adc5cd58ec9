/*
 * Pins the values a transfer snapshot derives from its plain fields: the selected count, whether a
 * send can start, whether work is running and how far it has got. The tests build a
 * TransferUiState, change its fields and read the derived methods at once, so they need no engine,
 * no window and no order among themselves. The start and count tests begin from startable(), where
 * every start condition holds, and the others from a default snapshot; progress() supplies the
 * counters for the fraction rows.
 */
#include "ui/computer/TransferUiState.h"

#include <gtest/gtest.h>

#include <limits>

namespace tandrel::ui {
namespace {

using transfer::SendProgress;
using transfer::TransferStats;

// A computer is paired, the library is readable and photos are chosen.
TransferUiState startable() {
    TransferUiState state;
    state.peerName = "Masaüstü";
    state.photoAccess = PhotoAccess::ALLOWED;
    state.photos = 5;
    state.videos = 3;
    return state;
}

// Only the totals and the three item counters vary between rows, so an expected fraction can
// depend on nothing but these five numbers.
SendProgress progress(std::int32_t totalAssets, std::optional<std::int64_t> totalBytes, std::int32_t sent,
                      std::int32_t skipped, std::int32_t failed) {
    return SendProgress(totalAssets, totalBytes, TransferStats(sent, skipped, failed, 0), std::nullopt, 0, false);
}

TEST(TransferUiStateTest, DefaultSnapshotCannotStart) {
    const TransferUiState state;
    EXPECT_EQ(state.selectedCount(), 0);
    EXPECT_FALSE(state.hasAccess());
    EXPECT_FALSE(state.canStart());
    EXPECT_FALSE(state.busy());
    // An empty optional means there is nothing to measure. It is kept apart from 0.0, which stands
    // for known work of which nothing is done yet.
    EXPECT_EQ(state.fraction(), std::nullopt);
    EXPECT_TRUE(state.includePhotos);
    EXPECT_TRUE(state.includeVideos);
    EXPECT_EQ(state.phase, TransferPhase::SELECTION);
}

TEST(TransferUiStateTest, SelectedCountFollowsTheFlags) {
    struct Row {
        const char* name;
        bool photos;
        bool videos;
        std::int32_t count;
    };
    for (const Row& row : std::vector<Row>{{"both", true, true, 8},
                                           {"videos only", false, true, 3},
                                           {"photos only", true, false, 5},
                                           {"neither", false, false, 0}}) {
        SCOPED_TRACE(row.name);
        TransferUiState state = startable();
        state.includePhotos = row.photos;
        state.includeVideos = row.videos;
        EXPECT_EQ(state.selectedCount(), row.count);
        // With 5 photos and 3 videos, clearing both flags leaves 0 and must block the start, even
        // though the computer and the access are still in place.
        EXPECT_EQ(state.canStart(), row.count > 0);
    }

    TransferUiState huge = startable();
    // The 3 videos of startable() stay in, so a plain 32-bit sum would be the maximum plus 3:
    // signed overflow, which is undefined in C++.
    huge.photos = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(huge.selectedCount(), std::numeric_limits<std::int32_t>::max()) << "saturates, never turns negative";
}

TEST(TransferUiStateTest, CanStartNeedsEveryCondition) {
    struct Row {
        const char* name;
        void (*change)(TransferUiState&);
        bool canStart;
    };
    const std::vector<Row> rows = {
        {"everything in place", [](TransferUiState&) {}, true},
        {"limited access is access", [](TransferUiState& s) { s.photoAccess = PhotoAccess::LIMITED; }, true},
        {"access never asked", [](TransferUiState& s) { s.photoAccess = PhotoAccess::NOT_REQUESTED; }, false},
        {"access denied", [](TransferUiState& s) { s.photoAccess = PhotoAccess::DENIED; }, false},
        {"no computer", [](TransferUiState& s) { s.peerName.reset(); }, false},
        {"library being read", [](TransferUiState& s) { s.galleryLoading = true; }, false},
        {"pairing under way", [](TransferUiState& s) { s.pairing = true; }, false},
        {"paused: resuming goes through sendNew", [](TransferUiState& s) { s.phase = TransferPhase::PAUSED; }, false},
        {"sending", [](TransferUiState& s) { s.phase = TransferPhase::SENDING; }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TransferUiState state = startable();
        // Each change touches one field of a fresh startable() state, so a failing row points
        // straight at the condition that was lost.
        row.change(state);
        EXPECT_EQ(state.canStart(), row.canStart);
    }
}

TEST(TransferUiStateTest, BusyPhases) {
    // PAUSING still counts as busy, PAUSED no longer does. A paused transfer cannot be started
    // either, so busy() being false does not mean that canStart() is true.
    const std::vector<std::pair<TransferPhase, bool>> rows = {
        {TransferPhase::SELECTION, false}, {TransferPhase::PREPARING, true}, {TransferPhase::SENDING, true},
        {TransferPhase::PAUSING, true},    {TransferPhase::PAUSED, false},   {TransferPhase::COMPLETE, false},
    };
    for (const auto& [phase, busy] : rows) {
        SCOPED_TRACE(transfer::nameOf(phase));
        TransferUiState state;
        state.phase = phase;
        EXPECT_EQ(state.busy(), busy);
    }
}

TEST(TransferUiStateTest, FractionCountsItems) {
    struct Row {
        const char* name;
        std::optional<SendProgress> progress;
        std::optional<float> fraction;
    };
    // Sent, skipped and failed items all count as processed: (1 + 1 + 1) / 4 = 0.75. With 3 + 0 +
    // 1 = 4 processed out of 2, the ratio of 2 is held at 1. A total of 0 items gives no value
    // instead of a division by zero.
    const std::vector<Row> rows = {
        {"no progress", std::nullopt, std::nullopt},
        {"three of four processed", progress(4, 1000, 1, 1, 1), 0.75f},
        {"unknown total size", progress(4, std::nullopt, 1, 1, 1), std::nullopt},
        {"no assets", progress(0, 0, 0, 0, 0), std::nullopt},
        {"more processed than offered", progress(2, 10, 3, 0, 1), 1.0f},
        {"nothing yet", progress(4, 10, 0, 0, 0), 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TransferUiState state;
        state.progress = row.progress;
        EXPECT_EQ(state.fraction(), row.fraction);
    }
}

} // namespace
} // namespace tandrel::ui
