#pragma once

#include "platform/dnssd/AvahiConnection.h"
#include "platform/dnssd/DnsSdPlatform.h"

#include <memory>
#include <string>

struct AvahiEntryGroup;
struct AvahiStringList;

// The publication of one service instance with its TXT record over Avahi. The instance is
// registered once the daemon's host name is settled, withdrawn while the daemon re-establishes
// it, and registered again afterwards. A name already taken on the network is replaced by
// Avahi's alternative name ("name #2").
namespace tandrel::platform {

class AvahiPublication final : public ServicePublication, private AvahiConnectionListener {
public:
    AvahiPublication(std::shared_ptr<AvahiConnection> connection, std::string domain, std::string type,
                     std::string name, int port);
    ~AvahiPublication() override;

    bool setTxtRecord(const TxtRecord& txt) override;
    void publish(FailureHandler onFailure) override;
    void stop() override;

private:
    void daemonRunning() override;
    void daemonRegistering() override;
    void connectionFailed(std::int32_t code) override;

    void registerService();
    void onGroupState(AvahiEntryGroup* group, int state);
    void useAlternativeName();
    void fail(int avahiError);

    std::shared_ptr<AvahiConnection> connection_;
    std::string domain_;
    std::string type_;
    std::string name_;
    int port_;
    AvahiStringList* txt_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    FailureHandler onFailure_;
    bool publishing_ = false;
};

} // namespace tandrel::platform
