// Transfers that end for good on one side, as the two users' screens show them: the reason on both
// cards, no banner of a lost connection, and a resume that only the other device can make says so.
#include "GeneralStacks.h"

#include "support/ReadOnlyFolder.h"
#include "ui/general/GeneralJobCardView.h"
#include "ui/kit/TransferTexts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace tandrel::ios::testing {
namespace {

using transfer::TransferJobState;

constexpr const char* kConnectionText = "Bağlantı tamamlanamadı. Diğer cihazı ve ağı kontrol et.";

// Runs the main loop a little longer, for whatever is still on its way to the screens.
void settle() {
    for (int turn = 0; turn < 200; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

using GeneralEndings = GeneralPair;

// The receive folder cannot be written: the receive fails for its storage and tells the sender,
// whose job fails with that reason too instead of reading as a refusal, and neither side shows the
// banner of a lost connection.
TEST_F(GeneralEndings, AnUnwritableReceiveFolderFailsBothJobsForTheStorageWithoutABanner) {
    const tandrel::testing::ReadOnlyFolder readOnly(receiver.receiveFolder());
    if (!readOnly.held()) {
        GTEST_SKIP() << "this file system lets the folder be written";
    }
    ASSERT_TRUE(selectTwoFiles());
    sendToReceiver();
    const std::string receiveId = receiver.state().incoming.value().jobId;
    const std::string sendId = receiveId.substr(receiveId.rfind(':') + 1);
    receiver.controller->accept(receiveId);
    ASSERT_TRUE(pumpUntil([&] {
        const auto receiving = receiver.job(receiveId);
        const auto sending = sender.job(sendId);
        return receiving && sending && receiving->terminal() && sending->terminal();
    })) << static_cast<int>(sender.job(sendId)->state());
    // Whatever the failed connection would show has had its time.
    settle();

    const auto storage = std::string(ui::failureMessage(transfer::TransferFailure::IO_ERROR));
    for (auto* side : {&sender, &receiver}) {
        SCOPED_TRACE(side == &sender ? "sender" : "receiver");
        const auto state = side->state();
        ASSERT_EQ(state.jobs.size(), 1U);
        const auto card = ui::jobCardView(state.jobs.front(), false, false);
        EXPECT_EQ(state.jobs.front().job.state(), TransferJobState::FAILED);
        EXPECT_FALSE(state.jobs.front().job.rejection().has_value());
        EXPECT_EQ(card.failure, storage);
        EXPECT_NE(state.error, std::optional<std::string>(kConnectionText));
    }
}

// The sender's user resumes a transfer that the receiver's user paused there: the receiver's
// refusal comes back as advice to resume it on the receiving device.
TEST_F(GeneralEndings, ASendResumedWhileTheReceiverHoldsItPausedSaysToResumeThere) {
    const auto [sendId, receiveId] = heldSend();
    receiver.controller->pause(receiveId);
    ASSERT_TRUE(
        receiver.waitFor([&](const auto&) { return hasState(receiver.job(receiveId), TransferJobState::PAUSED); }));
    sender.reader->release();
    ASSERT_TRUE(sender.waitFor([&](const auto&) { return hasState(sender.job(sendId), TransferJobState::PAUSED); }));

    sender.controller->resume(sendId);
    EXPECT_TRUE(sender.waitFor([](const auto& s) {
        return s.error == std::optional<std::string>("Alıcı cihazdaki aktarımı elle devam ettir.");
    })) << sender.state().error.value_or("");
    EXPECT_TRUE(sender.waitFor([&](const auto&) { return hasState(sender.job(sendId), TransferJobState::PAUSED); }));
    EXPECT_TRUE(hasState(receiver.job(receiveId), TransferJobState::PAUSED));
}

} // namespace
} // namespace tandrel::ios::testing
