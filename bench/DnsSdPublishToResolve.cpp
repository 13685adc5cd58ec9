// Time from publishing a device in one network namespace to its first resolved record in the
// other, through the discovery session over Avahi, beside the same measure taken by
// avahi-browse on the same daemon: the difference is what our layer adds. Needs root (it makes
// two network namespaces with their own daemons); reports an error otherwise.
#include "../tests/support/AvahiSide.h"
#include "../tests/support/NetnsAvahi.h"
#include "device/DeviceAdvertisement.h"
#include "platform/device/IosDiscoveryService.h"
#include "platform/device/IosDiscoverySession.h"
#include "platform/dnssd/AvahiDnsSd.h"
#include "runtime/SystemClock.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using tandrel::testing::LineChannel;
using tandrel::testing::NetnsAvahi;

// Steady time on Linux is the same for the whole machine, so a stamp taken in browser can be
// compared with one taken by the benchmark, even across processes.
std::int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Publishes a new device for every "start HINT".
int publisher(LineChannel& parent) {
    const auto dnssd = tandrel::testing::connectedDnsSd(parent);
    if (dnssd == nullptr) {
        return 1;
    }
    tandrel::runtime::SystemClock clock;
    tandrel::device::IosDiscoveryService service(dnssd, clock);
    parent.send("ready");
    // Ends when receive comes back empty, or after 1,000 lines at the latest.
    for (int commands = 0; commands < 1'000; ++commands) {
        const auto command = parent.receive(120'000);
        if (!command) {
            break;
        }
        if (command->starts_with("start ")) {
            // Dropping the six characters of "start " leaves the hint, which the benchmark expects
            // to see again behind "tandrel-" in the instance name.
            service.start(tandrel::device::DeviceAdvertisement("Bench", command->substr(6), 4242, {2}, {}, true));
        }
    }
    service.stop();
    return 0;
}

// Turns each found record into a line for the benchmark, stamped inside the callback. Repeats are
// sent too; the benchmark keeps the first.
class TimingEvents final : public tandrel::device::DiscoveryEvents {
public:
    explicit TimingEvents(std::function<void(const std::string&)> send) : send_(std::move(send)) {}
    void found(const tandrel::device::DiscoveryRecord& record) override {
        send_("found " + record.key() + " " + std::to_string(nowUs()));
    }
    void lost(const std::string&) override {}
    void status(tandrel::device::DiscoveryStatus, const std::optional<std::string>&) override {}

private:
    std::function<void(const std::string&)> send_;
};

// Browses with a session of ours and with avahi-browse, and reports when each first resolved
// an instance: "found KEY MICROSECONDS", "avahi NAME MICROSECONDS".
int browser(LineChannel& parent) {
    const auto dnssd = tandrel::testing::connectedDnsSd(parent);
    if (dnssd == nullptr) {
        return 1;
    }
    // The reader thread, the discovery callbacks and this thread all send through this one object.
    tandrel::testing::LockedSender send(parent);
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        return 1;
    }
    // stdbuf makes avahi-browse flush after every line; into a pipe its output would otherwise
    // collect in a block buffer and be stamped late. The duplicate on standard output does not
    // inherit close-on-exec, so it alone survives the exec.
    const pid_t avahiBrowsePid = ::fork();
    if (avahiBrowsePid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(output[1], STDOUT_FILENO);
        ::execlp("stdbuf", "stdbuf", "-oL", "avahi-browse", "-r", "-p", "-k", "_tandrel._tcp", nullptr);
        ::_exit(127);
    }
    ::close(output[1]);
    // With our copy of the write end closed, the stream ends when avahi-browse exits, which is
    // what lets the reader thread finish.
    FILE* avahiBrowse = ::fdopen(output[0], "r");
    std::thread reader([&] {
        char line[4096];
        while (std::fgets(line, sizeof line, avahiBrowse) != nullptr) {
            // In the parsable output '=' marks a resolved service; '+' and '-' only say that one
            // appeared or went away.
            if (line[0] != '=') {
                continue;
            }
            // Taken before the line is split, so that parsing does not count against avahi-browse.
            const auto stamp = nowUs();
            std::vector<std::string> fields;
            std::stringstream split(line);
            for (std::string field; std::getline(split, field, ';');) {
                fields.push_back(field);
            }
            // The fields run "=", interface, protocol, name, so the name is fields[3] and a
            // shorter line is ignored.
            if (fields.size() > 3) {
                send("avahi " + fields[3] + " " + std::to_string(stamp));
            }
        }
    });
    tandrel::runtime::SystemClock clock;
    std::shared_ptr<tandrel::device::IosDiscoverySession> session;
    {
        // Opening and closing the session both hold the dispatcher's lock. TimingEvents gets a
        // reference to `send`, so the session is closed and released before `send` goes out of
        // scope.
        std::lock_guard guard(dnssd->dispatcher());
        session = tandrel::device::IosDiscoverySession::open(dnssd, clock, std::nullopt,
                                                             std::make_shared<TimingEvents>(std::ref(send)));
    }
    // Sent only after both browsers have been started, so the first device is not published before
    // then.
    send("ready");
    // The lines themselves mean nothing here; waiting for them keeps the session open until
    // receive gives none.
    while (parent.receive(120'000)) {
    }
    {
        std::lock_guard guard(dnssd->dispatcher());
        session->close();
        session.reset();
    }
    ::kill(avahiBrowsePid, SIGTERM);
    tandrel::testing::netns::reap(avahiBrowsePid, 5'000);
    // The stream may be closed only after the join, because the thread reads from it until
    // avahi-browse's end of the pipe is gone.
    reader.join();
    std::fclose(avahiBrowse);
    return 0;
}

// Each round publishes a new device and waits until both browsers have reported it. Our time
// becomes the iteration time; the counters hold the averages of both and their difference.
void BM_PublishToFirstResolve(benchmark::State& state) {
    if (auto reason = NetnsAvahi::unavailable()) {
        state.SkipWithError(reason->c_str());
        return;
    }
    std::unique_ptr<NetnsAvahi> pair;
    try {
        pair = std::make_unique<NetnsAvahi>();
    } catch (const tandrel::testing::NetnsUnavailable& failure) {
        state.SkipWithError(failure.what());
        return;
    }
    auto publishing = pair->spawn(0, publisher);
    auto browsing = pair->spawn(1, browser);
    // Both sides must be ready before the first round, or their start-up would be measured as
    // well.
    if (publishing->channel().receive(20'000) != "ready" || browsing->channel().receive(20'000) != "ready") {
        state.SkipWithError("the namespaces' daemons did not come up");
        return;
    }
    double layerMs = 0;
    double avahiBrowseMs = 0;
    int rounds = 0;
    for (auto _ : state) {
        char hint[33];
        // The 32 hex digits and the terminator fill the 33 bytes exactly: the first round gives 31
        // zeros and a 1. A new number each round keeps records of earlier devices from matching.
        std::snprintf(hint, sizeof hint, "%032x", rounds + 1);
        const std::string name = std::string("tandrel-") + hint;
        // Both measures start from this stamp, so the cost of passing the command to the publisher
        // is in each and cancels out in added_ms.
        const auto published = nowUs();
        publishing->channel().send(std::string("start ") + hint);
        std::int64_t found = 0;
        std::int64_t seenByAvahiBrowse = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((found == 0 || seenByAvahiBrowse == 0) && std::chrono::steady_clock::now() < deadline) {
            const auto line = browsing->channel().receive(1'000);
            if (!line) {
                // An empty receive is not a failure yet; the loop condition checks the deadline
                // again.
                continue;
            }
            std::istringstream fields(*line);
            std::string what, key;
            std::int64_t stamp = 0;
            fields >> what >> key >> stamp;
            // The session's key is the name with "@local." appended, while avahi-browse gives the
            // bare name. A service can be resolved more than once, for instance per interface, so
            // only the first stamp is kept.
            if (what == "found" && key == name + "@local." && found == 0) {
                found = stamp;
            } else if (what == "avahi" && key == name && seenByAvahiBrowse == 0) {
                seenByAvahiBrowse = stamp;
            }
        }
        if (found == 0 || seenByAvahiBrowse == 0) {
            state.SkipWithError("the published device was not resolved within 20 s");
            break;
        }
        // Stamps are in microseconds and the library wants seconds: 250,000 becomes 0.25 here and
        // 250 in the millisecond sums below.
        state.SetIterationTime(static_cast<double>(found - published) / 1e6);
        layerMs += static_cast<double>(found - published) / 1e3;
        avahiBrowseMs += static_cast<double>(seenByAvahiBrowse - published) / 1e3;
        ++rounds;
    }
    // No round is complete if the first one timed out, and the averages would divide by zero.
    if (rounds > 0) {
        state.counters["ours_ms"] = layerMs / rounds;
        state.counters["avahi_browse_ms"] = avahiBrowseMs / rounds;
        // Negative when our session resolved the devices sooner than avahi-browse did.
        state.counters["added_ms"] = (layerMs - avahiBrowseMs) / rounds;
    }
    publishing->finish(10'000);
    browsing->finish(10'000);
}

// Manual time makes the library use the value given to SetIterationTime instead of its own clock,
// which would also count the wait for avahi-browse.
BENCHMARK(BM_PublishToFirstResolve)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
