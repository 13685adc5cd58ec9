/*
 * Tests TransferApp and TransferRoot together over a recording TransferActions. Published
 * snapshots are queued and take effect only when the event loop runs, so each test publishes,
 * calls settle() and then checks. User actions on the app or root go straight to the recorder and
 * are checked as a list of calls.
 */
#include "ui/computer/TransferApp.h"
#include "ui/computer/TransferRoot.h"

#include "support/GuiApp.h"
#include "RecordingTransferActions.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

#include <thread>

namespace tandrel::ui {
namespace {

using Calls = std::vector<std::string>;

class TransferAppTest : public ::testing::Test {
protected:
    TransferAppTest() { test::guiApp(); }

    // Delivers what has been queued for this thread. A check made between publish() and settle()
    // still sees the old state.
    void settle() { QCoreApplication::processEvents(); }

    // Counts a signal's emissions.
    template <typename Sender, typename Signal> std::shared_ptr<int> count(Sender* sender, Signal signal) {
        // The lambda shares ownership of the counter, so it stays valid however long the
        // connection lasts. Using the sender as context also ends the connection with it.
        auto counter = std::make_shared<int>(0);
        QObject::connect(sender, signal, sender, [counter] { ++*counter; });
        return counter;
    }

    TransferUiState withPeer(const char* name) {
        TransferUiState state;
        state.peerName = name;
        return state;
    }

    // Declared before app because app is built on it and must be destroyed first.
    test::RecordingTransferActions actions;
    TransferApp app{actions};
};

// Covers publishing from a foreign thread: many snapshots merge into one signal that carries the
// last value, and state and discovery are merged separately.
TEST_F(TransferAppTest, ABurstFromAnotherThreadArrivesAsOneChangeWithTheLastValue) {
    const auto changes = count(&app, &TransferApp::stateChanged);
    const auto discovery = count(&app, &TransferApp::discoveryChanged);
    std::thread producer([this] {
        for (int i = 0; i < 50; ++i) {
            app.publish(withPeer(("Bilgisayar " + std::to_string(i)).c_str()));
            // The last index is 49, which is odd, so the surviving status is FAILED.
            app.publishDiscovery(i % 2 == 0 ? device::DiscoveryStatus::SEARCHING : device::DiscoveryStatus::FAILED);
        }
    });
    // After the join all 50 snapshots have been published, so the zero below cannot be a matter of
    // timing.
    producer.join();
    // Nothing lands before the receiver's thread gets to it.
    EXPECT_EQ(*changes, 0);
    EXPECT_EQ(app.state(), TransferUiState{});
    settle();
    EXPECT_EQ(*changes, 1);
    EXPECT_EQ(app.state().peerName, "Bilgisayar 49");
    EXPECT_EQ(app.selection().computerName.toStdString(), "Bilgisayar 49");
    EXPECT_EQ(*discovery, 1);
    EXPECT_EQ(app.discovery(), discoverystatus::DiscoveryStatus::FAILED);

    // A publish after delivery must queue a new change; this fails if the merging is not reset.
    app.publish(withPeer("Ofis"));
    settle();
    EXPECT_EQ(*changes, 2);
}

TEST_F(TransferAppTest, TheScannedComputerIsShownAsNameOverHost) {
    EXPECT_FALSE(app.candidateShown());
    TransferUiState state;
    state.pairingCandidate = PairingCandidate{"Çalışma Masası", "192.168.1.24"};
    app.publish(state);
    settle();
    EXPECT_TRUE(app.candidateShown());
    EXPECT_EQ(app.candidateText().toStdString(), "Çalışma Masası\n192.168.1.24");
}

TEST_F(TransferAppTest, ThePairingLinkIsTrimmedAndTheDialogClosesAtOnce) {
    struct Row {
        const char* name;
        QString typed;
        bool ready;
        const char* passed;
    };
    // Trimming touches only the ends: the blank inside the first link is kept. A link of white
    // space alone is not ready, and pair() is not called for it.
    const Row rows[] = {
        {"blanks and a line break around it", QStringLiteral("  tandrel://pair?a=1 b\n"), true,
         "pair tandrel://pair?a=1 b"},
        {"tabs and carriage returns", QStringLiteral("\t\r\ntandrel://x\r\n"), true, "pair tandrel://x"},
        {"only white space", QStringLiteral(" \n\t "), false, nullptr},
        {"empty", QString(), false, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        actions.calls.clear();
        // A new root for each row, so the dialog state of one row cannot leak into the next.
        TransferRoot root;
        root.setApp(&app);
        root.openPairing();
        EXPECT_EQ(root.canPair(row.typed), row.ready);
        if (row.ready) {
            root.pair(row.typed);
            EXPECT_EQ(actions.calls, Calls{row.passed});
            EXPECT_FALSE(root.pairingOpen());
        }
    }
}

// The screen signal must fire only when the chosen screen differs, since the root keeps its
// current screen across snapshots.
TEST_F(TransferAppTest, TheRootKeepsItsScreenAcrossSnapshotsAndStartsAfreshEachTime) {
    auto root = std::make_unique<TransferRoot>();
    root->setApp(&app);
    const auto screens = count(root.get(), &TransferRoot::screenChanged);
    EXPECT_EQ(root->screen(), ComputerScreen::CONNECTION);

    // New snapshots of the same screen do not replace it.
    TransferUiState sending = withPeer("Ofis");
    sending.phase = TransferPhase::SENDING;
    app.publish(sending);
    settle();
    sending.bytesPerSecond = 1000;
    app.publish(sending);
    settle();
    EXPECT_EQ(root->screen(), ComputerScreen::PROGRESS);
    // Two snapshots arrived, but only the step from CONNECTION to PROGRESS counts; the new speed
    // alone does not.
    EXPECT_EQ(*screens, 1);

    // The history tab stays through every phase; its callback only selects the transfer tab.
    root->selectTab(AppTab::HISTORY);
    TransferUiState complete = sending;
    complete.phase = TransferPhase::COMPLETE;
    app.publish(complete);
    settle();
    EXPECT_EQ(root->screen(), ComputerScreen::HISTORY);
    // Both dialogs are opened here so that the closed ones on the next root prove a fresh start.
    root->openHelp();
    root->openPairing();
    root->selectTab(AppTab::TRANSFER);
    EXPECT_EQ(root->screen(), ComputerScreen::COMPLETE);
    EXPECT_TRUE(actions.calls.empty());

    // Leaving the mode drops the root; the next one starts on the transfer tab, dialogs closed.
    root->selectTab(AppTab::SETTINGS);
    root = std::make_unique<TransferRoot>();
    root->setApp(&app);
    EXPECT_EQ(root->tab(), AppTab::TRANSFER);
    // The phase lives in the app, which outlives the root, so the new root goes directly to
    // COMPLETE.
    EXPECT_EQ(root->screen(), ComputerScreen::COMPLETE);
    EXPECT_FALSE(root->helpOpen());
    EXPECT_FALSE(root->pairingOpen());
}

TEST_F(TransferAppTest, TheAccessButtonAsksOnceAndThenOpensTheSettings) {
    TransferUiState state = withPeer("Ofis");
    // The first press happens before any snapshot is published, so it works from the default
    // access value. The second comes after DENIED has been delivered and must open the settings
    // instead of asking again.
    app.askForAccess();
    state.photoAccess = PhotoAccess::DENIED;
    app.publish(state);
    settle();
    app.askForAccess();
    EXPECT_EQ(actions.calls, (Calls{"requestAccess", "openSettings"}));
}

} // namespace
} // namespace tandrel::ui
