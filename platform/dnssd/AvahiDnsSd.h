#pragma once

#include "platform/dnssd/AvahiConnection.h"
#include "platform/dnssd/AvahiEventLoop.h"
#include "platform/dnssd/DnsSdPlatform.h"

#include <memory>

// DNS-SD on Linux: the Avahi daemon reached over its client library, with its event loop as
// the dispatcher. One connection to the daemon is shared by everything made here and opened
// anew once it failed. The platform must outlive every object it made; objects are made, used
// and destroyed with the dispatcher held.
namespace tandrel::platform {

class AvahiDnsSd final : public DnsSdPlatform {
public:
    AvahiDnsSd();
    ~AvahiDnsSd() override;

    device::DiscoveryDispatcher& dispatcher() override { return loop_; }

    std::unique_ptr<PathMonitor> makePathMonitor() override;
    std::unique_ptr<ServiceBrowser> makeBrowser(std::string_view type, std::string_view domain) override;
    std::unique_ptr<ServicePublication> makePublication(std::string_view domain, std::string_view type,
                                                        std::string_view name, int port) override;
    std::shared_ptr<NetService> makeService(const ServiceInstance& instance) override;

    void log(std::string_view line) override;

private:
    std::shared_ptr<AvahiConnection> connection();

    AvahiEventLoop loop_;
    std::shared_ptr<AvahiConnection> connection_;
};

} // namespace tandrel::platform
