#pragma once

#include "device/DiscoveryDispatcher.h"
#include "platform/dnssd/DnsSdTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The DNS-SD facilities the discovery session stands on: a network path monitor, a browser of
// one service type, the publication of one instance and the resolution of one instance. Every
// callback runs while the platform's dispatcher is held, on the platform's own thread; after
// stop() or cancel() no further callback arrives. Objects are made and started with the
// dispatcher held.
namespace tandrel::platform {

class PathMonitor {
public:
    using UpdateHandler = std::function<void(PathStatus)>;

    virtual ~PathMonitor() = default;
    // Calls the handler with the current status soon after starting and again at every change
    // of the interfaces or their addresses (possibly with an unchanged status).
    virtual void start(UpdateHandler onUpdate) = 0;
    virtual void cancel() = 0;
};

class ServiceBrowser {
public:
    using StateHandler = std::function<void(BrowserState, std::optional<DnsSdError>)>;
    // (old, new): an addition has only new, a removal only old, a change both.
    using ResultsHandler = std::function<void(std::optional<ServiceInstance>, std::optional<ServiceInstance>)>;

    virtual ~ServiceBrowser() = default;
    // Ready is reported before the first result.
    virtual void start(StateHandler onState, ResultsHandler onResults) = 0;
    virtual void cancel() = 0;
};

class ServicePublication {
public:
    using FailureHandler = std::function<void(std::int32_t code)>;

    virtual ~ServicePublication() = default;
    // False when the record cannot be carried (an empty key, a key holding "=", an entry of
    // more than 255 bytes).
    virtual bool setTxtRecord(const TxtRecord& txt) = 0;
    // Success is not reported; a failure is reported with its code.
    virtual void publish(FailureHandler onFailure) = 0;
    virtual void stop() = 0;
};

// One service instance to resolve; a new object is made for every resolution that must not
// share another's outcome. Objects are compared by identity.
class NetService {
public:
    using ResolvedHandler = std::function<void(const ResolvedService&)>;
    using FailureHandler = std::function<void(std::int32_t code)>;

    virtual ~NetService() = default;
    virtual const ServiceInstance& instance() const = 0;
    // Exactly one of the handlers is called, unless stop() comes first; a time-out is a failure.
    virtual void resolve(std::int64_t timeoutMs, ResolvedHandler onResolved, FailureHandler onFailure) = 0;
    virtual void stop() = 0;
};

class DnsSdPlatform {
public:
    virtual ~DnsSdPlatform() = default;

    // Held by every callback of the objects below, and by their callers.
    virtual device::DiscoveryDispatcher& dispatcher() = 0;

    // Each gives none when the object cannot be made (the daemon is not reachable, say).
    virtual std::unique_ptr<PathMonitor> makePathMonitor() = 0;
    virtual std::unique_ptr<ServiceBrowser> makeBrowser(std::string_view type, std::string_view domain) = 0;
    virtual std::unique_ptr<ServicePublication> makePublication(std::string_view domain, std::string_view type,
                                                                std::string_view name, int port) = 0;
    virtual std::shared_ptr<NetService> makeService(const ServiceInstance& instance) = 0;

    // The platform log: lines for the operator, never for the user.
    virtual void log(std::string_view line) = 0;

protected:
    DnsSdPlatform() = default;
};

} // namespace tandrel::platform
