/*
 * Drives ConnectionQrDialog through showLink and checks its message and image while a link is
 * being encoded, once the code is ready, after a failure and after closing. The fixture's encoder
 * blocks until the test releases the link, so the waiting state can be looked at without a race. A
 * released link stays released for the rest of that test. Tests then pump until something visible
 * changes, an image or another message, before they compare.
 */
#include "desktop/computer/ComputerModeFixture.h"
#include "support/QtApplication.h"

#include "desktop/shell/ConnectionQrDialog.h"
#include "desktop/services/IosQrCode.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

namespace tandrel::ios {
namespace {

using testing::pumpUntil;
using testing::qtApplication;
using testing::settle;

// An encoder whose encodings wait until the test lets each link through.
class GatedEncoder {
public:
    std::vector<std::uint8_t> operator()(const std::string& link) {
        std::unique_lock lock(mutex_);
        // The condition is checked before sleeping, so a link released ahead of its encoding
        // passes straight through, and a wake-up meant for another link goes back to waiting.
        released_.wait(lock, [&] { return open_.contains(link); });
        // The lock is still held here: released links are encoded one at a time, and release()
        // waits for a running one.
        return encodeIosQr(link);
    }
    void release(const std::string& link) {
        std::lock_guard lock(mutex_);
        open_.insert(link);
        // Wakes all waiters, since a single wake-up could go to an encoding whose own link is
        // still shut.
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::set<std::string> open_;
};

class ConnectionQrDialogTest : public ::testing::Test {
protected:
    void SetUp() override { qtApplication(); }

    int dismissed_ = 0;
    std::shared_ptr<GatedEncoder> gate_ = std::make_shared<GatedEncoder>();
    // Must come after gate_, which the encoder copies; its own share keeps the gate alive for as
    // long as the encoder exists.
    ConnectionQrDialog dialog_{[this] { ++dismissed_; },
                               [gate = gate_](const std::string& link) { return (*gate)(link); }};
};

constexpr const char* kLinkA = "tandrel://connect?h=10.0.0.2&p=4000&n=A";
constexpr const char* kLinkB = "tandrel://connect?h=10.0.0.3&p=4000&n=B";

TEST_F(ConnectionQrDialogTest, ShowsPreparingUntilTheCodeIsEncodedThenTheCodeDecodedOnce) {
    dialog_.showLink(kLinkA);
    EXPECT_TRUE(dialog_.shown());
    EXPECT_FALSE(dialog_.hasImage());
    EXPECT_EQ(dialog_.message(), QStringLiteral("QR hazırlanıyor…"));

    gate_->release(kLinkA);
    ASSERT_TRUE(pumpUntil([&] { return dialog_.hasImage(); }));
    EXPECT_EQ(dialog_.message(), QString());
    const auto png = encodeIosQr(kLinkA);
    EXPECT_EQ(dialog_.image(), QImage::fromData(png.data(), static_cast<int>(png.size()), "PNG"));

    // The same link again costs nothing.
    dialog_.showLink(std::string(kLinkA));
    settle();
    EXPECT_EQ(dialog_.encodings(), 1);
}

TEST_F(ConnectionQrDialogTest, ANewerLinkWinsOverAnEncodingStillRunningAndTheOldCodeStaysMeanwhile) {
    dialog_.showLink(kLinkA);
    gate_->release(kLinkA);
    ASSERT_TRUE(pumpUntil([&] { return dialog_.hasImage(); }));
    const QImage first = dialog_.image();

    dialog_.showLink(kLinkB);
    EXPECT_EQ(dialog_.image(), first);
    // Back to A and again to B while B is still shut. A is already released, but its picture
    // equals the first one, so a late result for A cannot end the wait below; only B's code can.
    dialog_.showLink(kLinkA);
    dialog_.showLink(kLinkB);
    gate_->release(kLinkB);
    ASSERT_TRUE(pumpUntil([&] { return dialog_.image() != first; }));
    const auto png = encodeIosQr(kLinkB);
    EXPECT_EQ(dialog_.image(), QImage::fromData(png.data(), static_cast<int>(png.size()), "PNG"));
}

TEST_F(ConnectionQrDialogTest, AFailedEncodingSaysSoAndTheDialogStaysUntilClosed) {
    ConnectionQrDialog failing([this] { ++dismissed_; }, [](const std::string& link) { return encodeIosQr(link); });
    failing.showLink(std::string("   "));
    ASSERT_TRUE(pumpUntil([&] { return failing.message() != QStringLiteral("QR hazırlanıyor…"); }));
    EXPECT_EQ(failing.message(), QStringLiteral("QR kodu hazırlanamadı. Yeniden dene."));
    EXPECT_FALSE(failing.hasImage());
    EXPECT_TRUE(failing.shown());

    // Here the encoder succeeds but its three bytes are no picture, so the failure comes from
    // decoding; above, the blank link made the encoding itself fail. Both end in the same message.
    ConnectionQrDialog undecodable([] {}, [](const std::string&) { return std::vector<std::uint8_t>{1, 2, 3}; });
    undecodable.showLink(std::string(kLinkA));
    ASSERT_TRUE(pumpUntil([&] { return undecodable.message() != QStringLiteral("QR hazırlanıyor…"); }));
    EXPECT_EQ(undecodable.message(), QStringLiteral("QR kodu hazırlanamadı. Yeniden dene."));
}

TEST_F(ConnectionQrDialogTest, ClosingHandsTheDismissToTheControllerAndReopeningStartsAfresh) {
    dialog_.showLink(kLinkA);
    gate_->release(kLinkA);
    ASSERT_TRUE(pumpUntil([&] { return dialog_.hasImage(); }));

    dialog_.dismiss();
    EXPECT_EQ(dismissed_, 1);
    // The controller clears its link; only that hides the dialog.
    EXPECT_TRUE(dialog_.shown());
    dialog_.showLink(std::nullopt);
    EXPECT_FALSE(dialog_.shown());
    EXPECT_FALSE(dialog_.hasImage());

    dialog_.showLink(kLinkA);
    EXPECT_EQ(dialog_.message(), QStringLiteral("QR hazırlanıyor…"));
    ASSERT_TRUE(pumpUntil([&] { return dialog_.hasImage(); }));
    // One encoding for each opening: hiding dropped the image, so the same link is encoded again,
    // unlike a repeat while the dialog is shown.
    EXPECT_EQ(dialog_.encodings(), 2);
}

} // namespace
} // namespace tandrel::ios
