/*
 * Checks publishing, browsing and resolving against real Avahi daemons on two sides joined by a
 * network. The test spawns one helper on each side, a publisher and a browser, and steers them
 * with text lines over a channel; they answer with lines the test matches by their start. Both
 * helpers hold the dispatcher while they make, use or release DNS-SD objects. Where network
 * namespaces cannot be set up, the test is skipped.
 */
#include "platform/dnssd/AvahiDnsSd.h"
#include "platform/dnssd/NumericHost.h"
#include "support/AvahiSide.h"
#include "support/NetnsAvahi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>

namespace tandrel::platform {
namespace {

using testing::LineChannel;
using testing::NetnsAvahi;

constexpr int kInstancePort = 4242;

// Only the name varies, so a republished record can be told from the old one by "name=beta"
// against "name=alpha".
TxtRecord txtNamed(const std::string& name) {
    auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    return {{"txtvers", bytes("1")}, {"name", bytes(name)}, {"rx", bytes("1")}};
}

std::string describe(const TxtRecord& txt) {
    std::string text;
    for (const auto& [key, value] : txt) {
        text += (text.empty() ? "" : ";") + key + "=" + std::string(value.begin(), value.end());
    }
    return text;
}

// Publishes "tandrel-test" and follows the test's commands: "republish NAME" replaces the
// publication by one whose TXT record carries NAME, "stop" withdraws it.
int publisher(LineChannel& parent) {
    AvahiDnsSd dnssd;
    if (!testing::waitForAvahi(dnssd)) {
        parent.send("error no daemon");
        return 1;
    }
    // Lines come from the command loop and from the failure callback, and this lock keeps them
    // from mixing. It is taken while the dispatcher is held, so nothing under it may ask for the
    // dispatcher.
    std::mutex sending;
    auto send = [&](const std::string& line) {
        std::lock_guard guard(sending);
        parent.send(line);
    };
    std::unique_ptr<ServicePublication> publication;
    auto publish = [&](const std::string& name) {
        std::lock_guard guard(dnssd.dispatcher());
        publication = dnssd.makePublication("local.", "_tandrel._tcp.", "tandrel-test", kInstancePort);
        // The TXT record is set before publish() is called. A refused record and a publication
        // that could not be made give the same error line.
        if (publication == nullptr || !publication->setTxtRecord(txtNamed(name))) {
            send("error cannot publish");
            return;
        }
        publication->publish([&](std::int32_t code) { send("publish-failed " + std::to_string(code)); });
        // Says that publishing was asked for, not that it has succeeded. A later failure arrives
        // as a line of its own, "publish-failed" and the code.
        send("published");
    };
    publish("alpha");
    for (int commands = 0; commands < 100; ++commands) {
        const auto command = parent.receive(60'000);
        if (!command) {
            break;
        }
        if (command->starts_with("republish ")) {
            {
                // This scope ends before publish(), which takes the dispatcher itself. Dropping
                // the old publication first frees the instance name for the new one.
                std::lock_guard guard(dnssd.dispatcher());
                publication.reset();
            }
            // "republish " has 10 characters, so "republish beta" leaves "beta".
            publish(command->substr(10));
        } else if (*command == "stop") {
            std::lock_guard guard(dnssd.dispatcher());
            publication.reset();
            send("stopped");
        }
    }
    std::lock_guard guard(dnssd.dispatcher());
    publication.reset();
    return 0;
}

// Browses "_tandrel._tcp" and reports every state and result; "resolve NAME" resolves the
// instance NAME as last reported.
int browser(LineChannel& parent) {
    AvahiDnsSd dnssd;
    if (!testing::waitForAvahi(dnssd)) {
        parent.send("error no daemon");
        return 1;
    }
    std::mutex sending;
    auto send = [&](const std::string& line) {
        std::lock_guard guard(sending);
        parent.send(line);
    };
    // The last report for each name, written by the result handler and read by "resolve" with the
    // dispatcher held. A change overwrites the entry; a removal leaves it.
    std::map<std::string, ServiceInstance> seen;
    std::unique_ptr<ServiceBrowser> browsing;
    std::unique_ptr<PathMonitor> path;
    {
        std::lock_guard guard(dnssd.dispatcher());
        path = dnssd.makePathMonitor();
        path->start([&](PathStatus status) { send("path " + std::to_string(static_cast<int>(status))); });
        browsing = dnssd.makeBrowser("_tandrel._tcp", "local.");
        browsing->start([&](BrowserState state,
                            std::optional<DnsSdError>) { send("state " + std::to_string(static_cast<int>(state))); },
                        [&](std::optional<ServiceInstance> before, std::optional<ServiceInstance> after) {
                            // Both sides present is a change, only `after` an addition, only
                            // `before` a removal.
                            const char* what = before && after ? "changed" : after ? "added" : "removed";
                            ServiceInstance instance;
                            if (after) {
                                instance = *after;
                                seen[instance.name] = instance;
                            } else if (before) {
                                instance = *before;
                            }
                            // The line ends with the number of locations, after name, type and
                            // domain. The test matches only the part before that number.
                            send(std::string(what) + " " + instance.name + " " + instance.type + " " + instance.domain +
                                 " " + std::to_string(instance.locations.size()));
                        });
    }
    std::vector<std::shared_ptr<NetService>> resolving;
    for (int commands = 0; commands < 100; ++commands) {
        const auto command = parent.receive(60'000);
        if (!command) {
            break;
        }
        if (command->starts_with("resolve ")) {
            std::lock_guard guard(dnssd.dispatcher());
            const auto name = command->substr(8);
            // A name never reported would get an empty instance from the map, so the test sends
            // "resolve" only after it has seen "added".
            auto service = dnssd.makeService(seen[name]);
            // Keeps the object alive until its callback has run, as `service` itself ends with
            // this branch.
            resolving.push_back(service);
            service->resolve(
                5'000,
                [send](const ResolvedService& resolved) {
                    std::string hosts;
                    for (const auto& address : resolved.addresses) {
                        // An address that has no numeric form appears as "?" and does not cut the
                        // list short.
                        hosts += (hosts.empty() ? "" : ",") + numericHost(address).value_or("?");
                    }
                    send("resolved port=" + std::to_string(resolved.port) +
                         " txt=" + (resolved.txt ? describe(*resolved.txt) : "none") + " hosts=" + hosts);
                },
                [send](std::int32_t code) { send("resolve-failed " + std::to_string(code)); });
        }
    }
    std::lock_guard guard(dnssd.dispatcher());
    // Released by hand, with the dispatcher held and while `dnssd` and the captured variables
    // still exist.
    resolving.clear();
    browsing.reset();
    path.reset();
    return 0;
}

class AvahiDnsSdNamespaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = NetnsAvahi::unavailable()) {
            GTEST_SKIP() << *reason;
        }
        try {
            pair_ = std::make_unique<NetnsAvahi>();
        } catch (const testing::NetnsUnavailable& failure) {
            GTEST_SKIP() << "cannot set up network namespaces: " << failure.what();
        }
    }

    void TearDown() override {
        // `pair_` is null when the set-up was skipped. The daemons' logs are printed only after a
        // failure.
        if (HasFailure() && pair_ != nullptr) {
            std::cerr << pair_->daemonLogs();
        }
    }

    // Resolves until the answer holds every text of `wanted`; gives the last answer. The
    // browser may learn of a second interface or protocol only after the first result.
    static std::string resolveUntil(LineChannel& browser, const std::vector<std::string>& wanted) {
        std::string answer;
        for (int attempt = 0; attempt < 10; ++attempt) {
            browser.send("resolve tandrel-test");
            // The prefix "resolve" fits both "resolved ..." and "resolve-failed ...". Waiting 7
            // seconds leaves room for the resolution's own 5-second limit, so its failure line
            // belongs to this attempt and not to the next.
            answer = browser.receiveStartingWith("resolve", 7'000).value_or("no answer");
            if (std::all_of(wanted.begin(), wanted.end(),
                            [&](const auto& text) { return answer.find(text) != std::string::npos; })) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        // After ten attempts the last answer is returned even if incomplete, so that the caller's
        // checks fail and print it.
        return answer;
    }

    std::unique_ptr<NetnsAvahi> pair_;
};

TEST_F(AvahiDnsSdNamespaceTest, browsesResolvesFollowsTxtChangesAndRemovals) {
    // The browser starts before anything is published, so that its first state line is seen ahead
    // of any result.
    auto browsing = pair_->spawn(1, browser);
    auto& b = browsing->channel();
    // Ready comes before any result.
    auto first = b.receiveStartingWith("state", 15'000);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, "state 1");

    auto publishing = pair_->spawn(0, publisher);
    auto& a = publishing->channel();
    ASSERT_EQ(a.receive(20'000).value_or("no answer"), "published");

    const auto added = b.receiveStartingWith("added", 20'000);
    ASSERT_TRUE(added.has_value());
    EXPECT_TRUE(added->starts_with("added tandrel-test _tandrel._tcp local. ")) << *added;

    // One answer must hold both the IPv4 address and a link-local address with the browser side's
    // interface, which may take several attempts.
    const auto answer = resolveUntil(b, {"10.77.0.1", "%veth-b"});
    EXPECT_NE(answer.find("port=4242"), std::string::npos) << answer;
    EXPECT_NE(answer.find("txt=txtvers=1;name=alpha;rx=1"), std::string::npos) << answer;
    EXPECT_NE(answer.find("10.77.0.1"), std::string::npos) << answer;
    EXPECT_NE(answer.find("fe80:"), std::string::npos) << answer;
    EXPECT_NE(answer.find("%veth-b"), std::string::npos) << answer;

    a.send("republish beta");
    ASSERT_EQ(a.receive(10'000).value_or("no answer"), "published");
    // Repeated because an early answer may still carry "alpha" after the publisher has replaced
    // its record.
    const auto changed = resolveUntil(b, {"name=beta"});
    EXPECT_NE(changed.find("name=beta"), std::string::npos) << changed;

    a.send("stop");
    ASSERT_EQ(a.receive(10'000).value_or("no answer"), "stopped");
    const auto removed = b.receiveStartingWith("removed", 15'000);
    ASSERT_TRUE(removed.has_value());
    EXPECT_TRUE(removed->starts_with("removed tandrel-test ")) << *removed;
    // The service was seen by more than one address, yet its removal may be reported only once;
    // three quiet seconds confirm it.
    EXPECT_FALSE(b.receiveStartingWith("removed", 3'000).has_value());

    // A helper returns 1 when it found no daemon and 0 after an orderly end.
    EXPECT_EQ(publishing->finish(10'000), 0);
    EXPECT_EQ(browsing->finish(10'000), 0);
}

} // namespace
} // namespace tandrel::platform
