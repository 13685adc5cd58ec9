#pragma once

#include "platform/dnssd/AvahiTimer.h"
#include "platform/dnssd/DnsSdPlatform.h"

struct AvahiPoll;
struct AvahiWatch;

// The network path, watched through rtnetlink: satisfied while an interface that is up and
// running, not loopback and able to multicast has an IPv4 or IPv6 address. Every link or
// address notification gives an update; where rtnetlink cannot be opened, the interfaces are
// polled instead.
namespace tandrel::platform {

// Whether the machine's interfaces, as getifaddrs lists them now, make a usable path.
PathStatus currentPathStatus();

class NetlinkPathMonitor final : public PathMonitor {
public:
    explicit NetlinkPathMonitor(const AvahiPoll* poll);
    ~NetlinkPathMonitor() override;

    void start(UpdateHandler onUpdate) override;
    void cancel() override;

private:
    void onReadable();
    void update();

    const AvahiPoll* poll_;
    AvahiTimer updateTimer_;
    int socket_ = -1;
    AvahiWatch* watch_ = nullptr;
    UpdateHandler onUpdate_;
    bool started_ = false;
};

} // namespace tandrel::platform
