#pragma once

#include "platform/dnssd/AvahiConnection.h"
#include "platform/dnssd/AvahiTimer.h"
#include "platform/dnssd/DnsSdPlatform.h"

#include <memory>
#include <optional>
#include <vector>

struct AvahiServiceResolver;

// The resolution of one service instance over Avahi. One Avahi resolver yields one address, so
// the instance is resolved on every interface and protocol the browser saw it on, and the
// addresses are collected in that order; the TXT record and port come from the first location
// that resolves. A link-local IPv6 address carries its interface as scope. The resolution
// fails only when no location resolves within the time-out.
namespace tandrel::platform {

class AvahiNetService final : public NetService, public std::enable_shared_from_this<AvahiNetService> {
public:
    // `connection` may be none (the daemon was not reachable): every resolution then fails.
    AvahiNetService(std::shared_ptr<AvahiConnection> connection, const AvahiPoll* poll, ServiceInstance instance);
    ~AvahiNetService() override;

    const ServiceInstance& instance() const override { return instance_; }
    void resolve(std::int64_t timeoutMs, ResolvedHandler onResolved, FailureHandler onFailure) override;
    void stop() override;

private:
    struct Location {
        AvahiNetService* service;
        ServiceLocation where;
        AvahiServiceResolver* resolver = nullptr;
        bool done = false;
        std::optional<ResolvedService> resolved;
        int error = 0;
    };

    void onResolved(Location& location, int event, const void* address, std::uint16_t port, const void* txt);
    void finishIfDone(bool deadlinePassed);
    void freeResolvers();

    std::shared_ptr<AvahiConnection> connection_;
    ServiceInstance instance_;
    AvahiTimer deadline_;
    std::vector<std::unique_ptr<Location>> locations_;
    ResolvedHandler onResolved_;
    FailureHandler onFailure_;
    bool resolving_ = false;
};

} // namespace tandrel::platform
