/*
 * Runs two discovery agents, one at each end of `pair_`, and follows one device as the other
 * finds, resolves, updates and loses it. The test sends text commands over each agent's channel
 * and reads back lines of events and states. Reading uses lines up, so whatever passes by during a
 * wait is kept in `fromAlpha` or `fromBeta`, and the closing checks look through that history. The
 * steps build on each other and cannot be reordered.
 */
#include "support/DiscoveryAgent.h"
#include "support/NetnsAvahiTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace tandrel::device {
namespace {

using tandrel::testing::LineChannel;
using tandrel::testing::NetnsAvahi;

const std::string kAlphaHint = "0123456789abcdef0123456789abcdef";
const std::string kBetaHint = "fedcba9876543210fedcba9876543210";

class IosDiscoveryNamespaceTest : public tandrel::testing::NetnsAvahiTest {
protected:
    // Reads lines until one holds every text of `wanted`; every line read is kept in `seen`.
    // Gives that line, or none after `timeoutMs`.
    static std::optional<std::string> awaitLine(LineChannel& channel, std::vector<std::string>& seen,
                                                const std::vector<std::string>& wanted, int timeoutMs = 20'000) {
        // One deadline covers the whole wait, so a steady flow of other lines cannot prolong it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Less than a millisecond left rounds down to 0, and the deadline may pass after the
            // loop's check, so at least 1 is passed on.
            auto line = channel.receive(static_cast<int>(std::max<std::int64_t>(left.count(), 1)));
            if (!line) {
                return std::nullopt;
            }
            // Kept before it is compared, so `seen` also holds the matching line.
            seen.push_back(*line);
            if (std::all_of(wanted.begin(), wanted.end(),
                            [&](const auto& text) { return line->find(text) != std::string::npos; })) {
                return line;
            }
        }
        return std::nullopt;
    }

    static bool anyHolds(const std::vector<std::string>& lines, const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const auto& line) { return line.find(text) != std::string::npos; });
    }
};

TEST_F(IosDiscoveryNamespaceTest, findsResolvesFollowsAndLosesTheOtherDevice) {
    auto alpha =
        pair_->spawn(0, [](LineChannel& parent) { return tandrel::testing::discoveryAgent(parent, kAlphaHint); });
    auto beta =
        pair_->spawn(1, [](LineChannel& parent) { return tandrel::testing::discoveryAgent(parent, kBetaHint); });
    auto& a = alpha->channel();
    auto& b = beta->channel();
    std::vector<std::string> fromAlpha;
    std::vector<std::string> fromBeta;
    a.send("start Alpha");
    b.send("start Beta");

    // Beta sees Alpha with its advertisement.
    const auto found = awaitLine(b, fromBeta, {"state SEARCHING", "mdns:" + kAlphaHint + "|Alpha|port=4242|rx=1|"});
    ASSERT_TRUE(found.has_value());

    // A resolution gives the IPv4 and the zoned link-local IPv6 endpoint.
    std::string resolved;
    // An answer may come before both addresses are known, so up to ten are asked for, half a
    // second apart. With 12 seconds for each answer, this takes at most about 125 seconds.
    for (int attempt = 0; attempt < 10; ++attempt) {
        b.send("resolve mdns:" + kAlphaHint);
        resolved = awaitLine(b, fromBeta, {"resolved "}, 12'000).value_or("no answer");
        if (resolved.find("10.77.0.1:4242") != std::string::npos &&
            resolved.find("%veth-b:4242") != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // These look at the last answer, so a failure shows which part was still absent after the
    // retries.
    EXPECT_NE(resolved.find("10.77.0.1:4242"), std::string::npos) << resolved;
    EXPECT_NE(resolved.find("fe80:"), std::string::npos) << resolved;
    EXPECT_NE(resolved.find("%veth-b:4242"), std::string::npos) << resolved;

    // A changed advertisement reaches the browser.
    a.send("accepting 0");
    EXPECT_TRUE(
        awaitLine(b, fromBeta, {"state SEARCHING", "mdns:" + kAlphaHint + "|Alpha|port=4242|rx=0|"}).has_value());

    // Stopping gives exactly one lost.
    const auto beforeStop = fromBeta.size();
    a.send("stop");
    ASSERT_TRUE(awaitLine(a, fromAlpha, {"stopped"}).has_value());
    const std::string lostAlpha = "event lost tandrel-" + kAlphaHint + "@local.";
    EXPECT_TRUE(awaitLine(b, fromBeta, {lostAlpha}).has_value());
    // This wait is meant to run out. Its three seconds also collect late lines, so a second loss
    // or a further state would show in the checks below.
    EXPECT_FALSE(awaitLine(b, fromBeta, {lostAlpha}, 3'000).has_value());
    const std::vector<std::string> afterStop(fromBeta.begin() + static_cast<std::ptrdiff_t>(beforeStop),
                                             fromBeta.end());
    EXPECT_EQ(std::count_if(afterStop.begin(), afterStop.end(), [&](const auto& line) { return line == lostAlpha; }),
              1);
    // Searched from the end, because only the newest state tells whether the list is empty now.
    const auto lastState =
        std::find_if(fromBeta.rbegin(), fromBeta.rend(), [](const auto& line) { return line.starts_with("state"); });
    ASSERT_NE(lastState, fromBeta.rend());
    EXPECT_EQ(*lastState, "state SEARCHING []");

    // Beta's browser saw its own instance, and its list never showed it.
    EXPECT_TRUE(anyHolds(fromBeta, "event found tandrel-" + kBetaHint + "@local."));
    // Every state since the start is checked, so even a brief appearance of its own entry fails
    // the test.
    for (const auto& line : fromBeta) {
        if (line.starts_with("state")) {
            EXPECT_EQ(line.find("mdns:" + kBetaHint), std::string::npos) << line;
        }
    }
    EXPECT_EQ(alpha->finish(15'000), 0);
    EXPECT_EQ(beta->finish(15'000), 0);
}

} // namespace
} // namespace tandrel::device
