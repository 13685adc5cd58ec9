#pragma once

#include "transfer/model/TransferContentKind.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <string>

namespace tandrel::device {

// What a device publishes about itself over DNS-SD, and what discovery reports about others.
// Changed advertisements are copies made with the with* calls, which run every check again.
class DeviceAdvertisement {
public:
    using Versions = std::set<std::int32_t>;
    using Capabilities = std::set<transfer::TransferContentKind>;

    // Refuses, first failure first: a blank name, a blank hint, a port outside 1..65535, no
    // versions or a version below 1. The hint's form is the TXT codec's concern.
    DeviceAdvertisement(std::string name, std::string identityHint, std::int32_t port, Versions versions,
                        Capabilities capabilities, bool acceptingTransfers);

    const std::string& name() const noexcept { return name_; }
    const std::string& identityHint() const noexcept { return identityHint_; }
    std::int32_t port() const noexcept { return port_; }
    const Versions& versions() const noexcept { return versions_; }
    const Capabilities& capabilities() const noexcept { return capabilities_; }
    bool acceptingTransfers() const noexcept { return acceptingTransfers_; }

    DeviceAdvertisement withName(std::string name) const;
    DeviceAdvertisement withIdentityHint(std::string identityHint) const;
    DeviceAdvertisement withPort(std::int32_t port) const;
    DeviceAdvertisement withVersions(Versions versions) const;
    DeviceAdvertisement withCapabilities(Capabilities capabilities) const;
    DeviceAdvertisement withAcceptingTransfers(bool acceptingTransfers) const;

    bool operator==(const DeviceAdvertisement& other) const = default;
    std::size_t hash() const noexcept;
    std::string toString() const;

private:
    std::string name_;
    std::string identityHint_;
    std::int32_t port_;
    Versions versions_;
    Capabilities capabilities_;
    bool acceptingTransfers_;
};

std::ostream& operator<<(std::ostream& out, const DeviceAdvertisement& advertisement);

} // namespace tandrel::device

template <> struct std::hash<tandrel::device::DeviceAdvertisement> {
    std::size_t operator()(const tandrel::device::DeviceAdvertisement& advertisement) const noexcept {
        return advertisement.hash();
    }
};
