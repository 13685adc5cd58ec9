#include "GeneralStacks.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cerrno>
#include <cstring>

namespace tandrel::ios::testing {
namespace {

using transfer::TransferJobState;

constexpr const char* kConnectionText = "Bağlantı tamamlanamadı. Diğer cihazı ve ağı kontrol et.";
constexpr const char* kMarker = "TANDREL_GENERAL_CONNECTION_ERROR";

// Runs the main loop with standard output captured until `done` holds (20 s at most), then a
// little longer for whatever is still on its way; returns everything printed.
template <class Done> std::string printedUntil(Done done, bool& held) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    held = false;
    int settling = 200;
    while (settling > 0 && std::chrono::steady_clock::now() < deadline) {
        ::testing::internal::CaptureStdout();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
        out += ::testing::internal::GetCapturedStdout();
        held = held || done(out);
        if (held) {
            --settling;
        }
    }
    return out;
}

std::size_t markers(const std::string& out) {
    const auto lines = splitLines(out);
    return std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with(kMarker); });
}

// A connection from `from` (a loopback address) that sends one byte no mode knows, or nothing,
// and goes. A listener that already serves as many handshakes from that address as it allows
// resets it unread, which a flood meets under load: a connect or send that finds it reset is no
// fault.
void junkConnection(std::int32_t port, bool speaks, std::uint32_t from = INADDR_LOOPBACK) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(from);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof(source)), 0) << std::strerror(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto reset = [] { return errno == ECONNRESET || errno == EPIPE; };
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        EXPECT_TRUE(reset()) << std::strerror(errno);
    } else if (speaks) {
        const char junk[] = "\x7fjunk";
        const ssize_t sent = ::send(fd, junk, sizeof(junk) - 1, MSG_NOSIGNAL);
        if (sent < 0) {
            EXPECT_TRUE(reset()) << std::strerror(errno);
        } else {
            EXPECT_EQ(sent, static_cast<ssize_t>(sizeof(junk) - 1));
        }
    }
    ::close(fd);
}

// Connections from a stranger that never reach a session show no banner, and their markers come at
// most once a second.
TEST(GeneralBanner, JunkConnectionsShowNoBannerAndFewMarkers) {
    tandrel::testing::TemporaryHome home;
    GeneralStack stack("Hedef");
    ASSERT_TRUE(stack.started());
    for (int i = 0; i < 40; ++i) {
        junkConnection(stack.port(), i % 2 == 0);
    }
    bool held = false;
    std::string out = printedUntil([](const std::string& printed) { return markers(printed) > 0; }, held);
    ASSERT_TRUE(held);
    EXPECT_EQ(markers(out), 1U) << out;
    EXPECT_FALSE(stack.state().error.has_value());

    // A second later the next one is written again. It comes from another address, whose share of
    // the handshakes the flood's last connections cannot have taken.
    stack.clock->advance(1'000);
    junkConnection(stack.port(), true, INADDR_LOOPBACK + 1);
    out = printedUntil([](const std::string& printed) { return markers(printed) > 0; }, held);
    ASSERT_TRUE(held);
    EXPECT_EQ(markers(out), 1U) << out;
    EXPECT_FALSE(stack.state().error.has_value());
}

using GeneralBannerPair = GeneralPair;

// A job's own pause or cancel, on either side, shows on its card and nowhere else.
TEST_F(GeneralBannerPair, PauseOrCancelOnEitherSideShowsNoBanner) {
    struct Row {
        const char* name;
        bool bySender;
        bool cancels;
    };
    const Row rows[] = {
        {"sender pauses", true, false},
        {"receiver pauses", false, false},
        {"sender cancels", true, true},
        {"receiver cancels", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto [sendId, receiveId] = heldSend();
        GeneralStack& actor = row.bySender ? sender : receiver;
        const std::string& id = row.bySender ? sendId : receiveId;
        if (row.cancels) {
            actor.controller->cancel(id);
        } else {
            actor.controller->pause(id);
        }
        const TransferJobState ended = row.cancels ? TransferJobState::CANCELLED : TransferJobState::PAUSED;
        ASSERT_TRUE(actor.waitFor([&](const auto&) { return hasState(actor.job(id), ended); }));
        sender.reader->release();
        bool held = false;
        printedUntil(
            [&](const std::string&) {
                const auto receiving = receiver.job(receiveId);
                const auto sending = sender.job(sendId);
                return receiving && sending && receiving->state() != TransferJobState::TRANSFERRING &&
                       sending->state() != TransferJobState::TRANSFERRING;
            },
            held);
        ASSERT_TRUE(held);
        EXPECT_NE(receiver.state().error, std::optional<std::string>(kConnectionText));
        EXPECT_NE(sender.state().error, std::optional<std::string>(kConnectionText));
        for (auto* side : {&sender, &receiver}) {
            if (const auto job = side->job(side == &sender ? sendId : receiveId); job && !job->terminal()) {
                side->controller->cancel(job->id());
            }
        }
        ASSERT_TRUE(pumpUntil([&] {
            const auto receiving = receiver.job(receiveId);
            const auto sending = sender.job(sendId);
            return receiving && sending && receiving->terminal() && sending->terminal();
        }));
    }
}

// A sender that goes away mid-transfer leaves a paused job on the receiver's card, no banner.
TEST_F(GeneralBannerPair, SenderGoneMidTransferShowsNoBanner) {
    const auto [sendId, receiveId] = heldSend();
    sender.controller.reset();
    ASSERT_TRUE(receiver.waitFor([&](const auto&) {
        return hasState(receiver.job(receiveId), TransferJobState::PAUSED);
    })) << (receiver.job(receiveId) ? static_cast<int>(receiver.job(receiveId)->state()) : -1);
    bool held = false;
    printedUntil([](const std::string&) { return true; }, held);
    EXPECT_NE(receiver.state().error, std::optional<std::string>(kConnectionText));
    sender.reader->release();
}

// The banner is about a job: a connection of the job that reached its session fails while the
// job still runs (its sender came back on a new connection before the failure was shown), so
// the banner shows; once the job completes, the banner goes.
TEST_F(GeneralBannerPair, TheBannerOfAJobThatCompletesAfterAllGoes) {
    TcpRelay relay(receiver.port());
    ASSERT_NO_FATAL_FAILURE(pairThrough(relay));
    std::string receiveId;
    ASSERT_NO_FATAL_FAILURE(heldSendToTheChosenDevice(receiveId));

    // The main loop rests from the cut on, so the first connection's failure waits to be shown.
    // The held opening of the cut run goes, so that run ends; the retry is held at its first data
    // opening, after the two of its preflight, once the receiver has taken it up.
    const int cutAt = sender.reader->openings();
    ASSERT_TRUE(transfer::test::eventually([&] { return receiver.clock->waiters() == 0; }));
    relay.cut();
    sender.reader->holdFrom(cutAt + 3);
    // The receiver's job, paused by the cut, waits on the receiver's clock to ask its sender again:
    // the cut run has let the job go. Only then does the sender's retry come due.
    ASSERT_TRUE(receiver.clock->awaitWaiters(1));
    ASSERT_TRUE(transfer::test::eventually([&] {
        if (sender.reader->openings() == cutAt && sender.clock->waiters() > 0) {
            sender.clock->advance(250);
        }
        return sender.reader->openings() > cutAt;
    }));
    ASSERT_TRUE(transfer::test::eventually([&] {
        return sender.reader->openings() >= cutAt + 3 && sender.reader->holding();
    })) << sender.reader->openings() - cutAt;
    ASSERT_TRUE(receiver.waitFor([](const auto& s) { return s.error == std::optional<std::string>(kConnectionText); }));
    ASSERT_TRUE(receiver.job(receiveId));
    EXPECT_FALSE(receiver.job(receiveId)->terminal());

    sender.reader->release();
    EXPECT_TRUE(receiver.waitFor([&](const auto& s) {
        return hasState(receiver.job(receiveId), TransferJobState::COMPLETED) && !s.error.has_value();
    })) << receiver.state().error.value_or("");
}

// A connection that reached the short-code prompt and was lost for no reason of the user's shows
// the banner.
TEST_F(GeneralBannerPair, PeerLostAtTheCodePromptShowsTheBanner) {
    sender.controller->addText("Merhaba", false);
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1; }));
    sender.controller->connect(receiver.state().connectionAddress.value());
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.canSend(); }));
    sender.controller->send();
    ASSERT_TRUE(receiver.waitFor([](const auto& s) { return s.identity.has_value(); }));
    sender.controller.reset();
    EXPECT_TRUE(receiver.waitFor([](const auto& s) { return s.error == std::optional<std::string>(kConnectionText); }));
}

} // namespace
} // namespace tandrel::ios::testing
