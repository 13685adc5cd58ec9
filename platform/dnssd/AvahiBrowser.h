#pragma once

#include "platform/dnssd/AvahiConnection.h"
#include "platform/dnssd/AvahiTimer.h"
#include "platform/dnssd/DnsSdPlatform.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

struct AvahiRecordBrowser;
struct AvahiServiceBrowser;

// A browser of one service type over Avahi, shaped as the discovery session expects it.
// Avahi reports an instance once per interface and protocol; here each instance is one result
// (name, type, domain): added when first seen, changed when it is seen on another interface or
// protocol, leaves one, or its TXT record changes, and removed when the last one goes. Ready
// is reported as soon as browsing runs, and always before the first result.
namespace tandrel::platform {

class AvahiBrowser final : public ServiceBrowser, private AvahiConnectionListener {
public:
    AvahiBrowser(std::shared_ptr<AvahiConnection> connection, const AvahiPoll* poll, std::string type,
                 std::string domain);
    ~AvahiBrowser() override;

    void start(StateHandler onState, ResultsHandler onResults) override;
    void cancel() override;

private:
    using Key = std::tuple<std::string, std::string, std::string>;

    struct Instance {
        AvahiBrowser* browser;
        ServiceInstance instance;
        AvahiRecordBrowser* txtWatch = nullptr;
        std::optional<std::vector<std::uint8_t>> txt;
    };

    void daemonRunning() override {}
    void daemonRegistering() override {}
    void connectionFailed(std::int32_t code) override;

    void onService(int interfaceIndex, int protocol, int event, const char* name, const char* type, const char* domain);
    void onTxt(Instance& instance, int event, const void* data, std::size_t size);
    void added(const Key& key, const ServiceLocation& location, const char* name, const char* type, const char* domain);
    void removed(const Key& key, const ServiceLocation& location);
    void reportReady();
    void reportState(BrowserState state, std::optional<DnsSdError> error);
    void reportResult(std::optional<ServiceInstance> before, std::optional<ServiceInstance> after);
    void watchTxt(Instance& instance);
    void freeInstances();

    std::shared_ptr<AvahiConnection> connection_;
    std::string type_;
    std::string domain_;
    AvahiTimer readyTimer_;
    AvahiServiceBrowser* browser_ = nullptr;
    StateHandler onState_;
    ResultsHandler onResults_;
    bool started_ = false;
    // Cleared when the browser is destroyed: a handler may destroy it, so every callback checks
    // this before it goes on after a handler returns.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool readyReported_ = false;
    std::map<Key, std::unique_ptr<Instance>> instances_;
};

} // namespace tandrel::platform
