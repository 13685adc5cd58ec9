/*
 * Runs device discovery in a process of its own and turns what it sees into lines of text that a
 * test can compare. discoveryAgent() subscribes to the service's states, opens a separate browsing
 * session that reports through ReportingEvents, and then carries out commands from the channel.
 * State changes, session events and replies share one sender, so a test must expect them
 * interleaved.
 */
#pragma once

#include "AvahiSide.h"
#include "LineChannel.h"
#include "device/DiscoveryTxt.h"
#include "platform/device/IosDiscoveryService.h"
#include "platform/device/IosDiscoverySession.h"
#include "platform/dnssd/AvahiDnsSd.h"
#include "runtime/SystemClock.h"

#include <memory>
#include <mutex>
#include <string>

// A device's discovery inside one namespace of NetnsAvahi, driven by the test over a channel:
// "start NAME" publishes and browses, "accepting 0|1" updates the advertisement, "stop" stops,
// "resolve SERVICE-ID" resolves. It reports every state ("state STATUS [device;...]") and every
// event of a browse-only session beside the service ("event found KEY", "event lost KEY").
namespace tandrel::testing {

// Only advertised: nothing here listens on it, and it comes back in the port= part of a
// description.
inline constexpr std::int32_t kAgentPort = 4242;

// Gives ID|NAME|port=4242|rx=1|HOST:PORT,HOST:PORT. The port= value is the advertised one, while
// each host carries the port of its own endpoint. Without endpoints the last part is empty.
inline std::string describe(const device::DiscoveredDevice& device) {
    std::string hosts;
    for (const auto& endpoint : device.endpoints()) {
        hosts += (hosts.empty() ? "" : ",") + endpoint.host() + ":" + std::to_string(endpoint.port());
    }
    const auto& advertised = device.advertisement();
    return device.serviceId() + "|" + advertised.name() + "|port=" + std::to_string(advertised.port()) +
           "|rx=" + (advertised.acceptingTransfers() ? "1" : "0") + "|" + hosts;
}

// Devices keep the order of the state; with none the line ends in "[]".
inline std::string describe(const device::DiscoveryState& state) {
    std::string devices;
    for (const auto& device : state.devices()) {
        devices += (devices.empty() ? "" : ";") + describe(device);
    }
    return "state " + std::string(device::name(state.status())) + " [" + devices + "]";
}

// Here send_ wraps a reference to the agent's sender, which therefore has to outlive the session
// holding this object.
class ReportingEvents final : public device::DiscoveryEvents {
public:
    explicit ReportingEvents(std::function<void(const std::string&)> send) : send_(std::move(send)) {}
    void found(const device::DiscoveryRecord& record) override { send_("event found " + record.key()); }
    void lost(const std::string& key) override { send_("event lost " + key); }
    void status(device::DiscoveryStatus status, const std::optional<std::string>&) override {
        send_("event status " + std::string(device::name(status)));
    }

private:
    std::function<void(const std::string&)> send_;
};

// Returns 1 when no connection to Avahi was made, otherwise 0 once the commands end.
inline int discoveryAgent(LineChannel& parent, const std::string& hint) {
    const auto dnssd = connectedDnsSd(parent);
    if (dnssd == nullptr) {
        return 1;
    }
    // Declared before the service, the subscription and the session, so it is destroyed after
    // everything that calls it.
    LockedSender send(parent);
    runtime::SystemClock clock;
    device::IosDiscoveryService service(dnssd, clock);
    auto watch = service.state().subscribe([&](const device::DiscoveryState& state) { send(describe(state)); });
    std::shared_ptr<device::IosDiscoverySession> browsing;
    {
        // The session is opened under the dispatcher's lock, and closed under it below. The block
        // releases the lock before the command loop starts.
        std::lock_guard guard(dnssd->dispatcher());
        browsing = device::IosDiscoverySession::open(dnssd, clock, std::nullopt,
                                                     std::make_shared<ReportingEvents>(std::ref(send)));
    }
    // Remembers the last advertisement, since "accepting" sends a changed copy of it. Before the
    // first "start" there is none and that command is ignored.
    std::optional<device::DeviceAdvertisement> advertised;
    // Two bounds keep an abandoned agent from living on: 200 commands, and a minute's wait for
    // each. A closed channel ends the loop too.
    for (int commands = 0; commands < 200; ++commands) {
        const auto command = parent.receive(60'000);
        if (!command) {
            break;
        }
        // The offsets are the lengths of the command words with their space: "start Desk" gives
        // "Desk" from position 6.
        if (command->starts_with("start ")) {
            advertised = device::DeviceAdvertisement(command->substr(6), hint, kAgentPort, {2},
                                                     {transfer::TransferContentKind::FILE}, true);
            service.start(*advertised);
        } else if (command->starts_with("accepting ") && advertised) {
            // Any text other than "1" switches accepting off.
            advertised = advertised->withAcceptingTransfers(command->substr(10) == "1");
            service.update(*advertised);
        } else if (*command == "stop") {
            service.stop();
            send("stopped");
        } else if (command->starts_with("resolve ")) {
            const auto device = service.resolve(command->substr(8));
            send("resolved " + (device ? describe(*device) : std::string("none")));
        }
    }
    // Runs before the lock is taken, as in the loop, where the service is called without it. The
    // session is then closed and released while the lock is held.
    service.stop();
    std::lock_guard guard(dnssd->dispatcher());
    browsing->close();
    browsing.reset();
    return 0;
}

} // namespace tandrel::testing
