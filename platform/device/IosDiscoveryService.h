#pragma once

#include "device/MobileDiscoveryService.h"
#include "platform/dnssd/DnsSdPlatform.h"
#include "runtime/Clock.h"

#include <memory>

namespace tandrel::device {

namespace detail {
// Holds the platform ahead of the service's base, which needs its dispatcher while it is built.
struct DnsSdPlatformHolder {
    std::shared_ptr<platform::DnsSdPlatform> platform_;
};
} // namespace detail

// The discovery service over the platform's DNS-SD: nothing added but the factory, which opens
// an IosDiscoverySession. The clock times requested resolutions.
class IosDiscoveryService final : private detail::DnsSdPlatformHolder, public MobileDiscoveryService {
public:
    IosDiscoveryService(std::shared_ptr<platform::DnsSdPlatform> platform, runtime::Clock& clock);
};

} // namespace tandrel::device
