/*
 * Builds the mobile discovery service on the platform's dispatcher and gives it a factory that
 * opens sessions.
 */
#include "platform/device/IosDiscoveryService.h"

#include "platform/device/IosDiscoverySession.h"

namespace tandrel::device {

IosDiscoveryService::IosDiscoveryService(std::shared_ptr<platform::DnsSdPlatform> platform, runtime::Clock& clock)
    : detail::DnsSdPlatformHolder{std::move(platform)},
      MobileDiscoveryService(platform_->dispatcher(),
                             [platform = platform_, &clock](const std::optional<DeviceAdvertisement>& advertisement,
                                                            std::shared_ptr<DiscoveryEvents> events) {
                                 // The factory shares ownership of the platform but only refers to
                                 // the clock, which must outlive its use here.
                                 return IosDiscoverySession::open(platform, clock, advertisement, std::move(events));
                             }) {}

} // namespace tandrel::device
