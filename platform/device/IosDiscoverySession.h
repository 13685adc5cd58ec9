#pragma once

#include "device/DeviceAdvertisement.h"
#include "device/DiscoveryEvents.h"
#include "device/MobileDiscoverySession.h"
#include "platform/dnssd/DnsSdPlatform.h"
#include "runtime/Clock.h"
#include "runtime/OneShot.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tandrel::device {

// The platform session of discovery over DNS-SD: publishes the device's advertisement (when
// given one) as "tandrel-<hint>" with its TXT record, browses "_tandrel._tcp" in "local.",
// watches the network path, derives the discovery status from the browser, the path and the
// errors, and resolves instances into records. Opened, driven and closed with the platform's
// dispatcher held; every callback arrives with it held.
class IosDiscoverySession final : public MobileDiscoverySession,
                                  public std::enable_shared_from_this<IosDiscoverySession> {
public:
    static constexpr std::string_view kDomain = "local.";
    static constexpr std::string_view kPublishedType = "_tandrel._tcp.";
    static constexpr std::string_view kBrowsedType = "_tandrel._tcp";
    // What the platform is given to resolve an instance, and what a requested resolution waits.
    static constexpr std::int64_t kPlatformResolveTimeoutMs = 5'000;
    static constexpr std::int64_t kRequestedWaitMs = 5'000;

    // Starts publication, browsing and path monitoring at once. Fails with a state error, with
    // nothing started, when a platform object cannot be made ("Required value was null.") or the
    // TXT record is refused ("Bonjour TXT publication failed").
    static std::shared_ptr<IosDiscoverySession> open(std::shared_ptr<platform::DnsSdPlatform> platform,
                                                     runtime::Clock& clock,
                                                     const std::optional<DeviceAdvertisement>& advertisement,
                                                     std::shared_ptr<DiscoveryEvents> events);
    ~IosDiscoverySession() override;

    IosDiscoverySession(const IosDiscoverySession&) = delete;
    IosDiscoverySession& operator=(const IosDiscoverySession&) = delete;

    void close() override;
    std::optional<DiscoveryRecord> resolve(const std::string& key, std::stop_token stop) override;

private:
    using Service = std::shared_ptr<platform::NetService>;
    using Waiter = std::shared_ptr<runtime::OneShot<std::optional<DiscoveryRecord>>>;

    // One resolution in progress. `delegate` names the callbacks made for it, so a callback of a
    // resolution that was replaced for the same object is told apart.
    struct Resolution {
        std::string key;
        Waiter result;
        std::uint64_t delegate;
    };

    IosDiscoverySession(std::shared_ptr<platform::DnsSdPlatform> platform, runtime::Clock& clock,
                        std::shared_ptr<DiscoveryEvents> events);
    void start(const std::optional<DeviceAdvertisement>& advertisement);

    void onPath(platform::PathStatus status);
    void onBrowserState(platform::BrowserState state, std::optional<platform::DnsSdError> error);
    void onBrowseResult(const std::optional<platform::ServiceInstance>& before,
                        const std::optional<platform::ServiceInstance>& after);
    void reportReady();
    void reportError(std::int32_t code);

    void resolveService(const std::string& key, const Service& service, const Waiter& result);
    void finish(const Service& service, const std::optional<DiscoveryRecord>& record);
    bool stale(const Service& sender, const std::string& key, const Service& source, std::uint64_t delegate) const;
    void onResolved(const Service& sender, const std::string& key, const Service& source, std::uint64_t delegate,
                    const platform::ResolvedService& resolved);
    void onNotResolved(const Service& sender, const std::string& key, const Service& source, std::uint64_t delegate,
                       std::int32_t code);

    Service source(const std::string& key) const;

    std::shared_ptr<platform::DnsSdPlatform> platform_;
    runtime::Clock& clock_;
    std::shared_ptr<DiscoveryEvents> events_;
    // Instances the browser reports now, in the order first reported.
    std::vector<std::pair<std::string, Service>> sources_;
    std::map<Service, Resolution> pending_;
    std::unique_ptr<platform::PathMonitor> pathMonitor_;
    std::unique_ptr<platform::ServiceBrowser> browser_;
    std::unique_ptr<platform::ServicePublication> publisher_;
    std::uint64_t nextDelegate_ = 0;
    bool closed_ = false;
    bool ready_ = false;
    bool networkAvailable_ = true;
    bool permissionDenied_ = false;
};

// The record a resolved instance makes: its TXT record decoded (none when it has none or it does
// not decode) and every IPv4 and IPv6 address turned into a numeric-host endpoint, in the order
// given, each once; addresses that cannot be converted are skipped.
std::optional<DiscoveryRecord> discoveryRecord(const std::string& key, const platform::ResolvedService& resolved);

} // namespace tandrel::device
