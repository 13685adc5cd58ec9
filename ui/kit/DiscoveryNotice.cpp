/*
 * Maps each discovery status to fixed Turkish text or to no notice; the texts are literals, so the
 * returned views stay valid.
 */
#include "ui/kit/DiscoveryNotice.h"

namespace tandrel::ui {

std::optional<DiscoveryNotice> discoveryNotice(device::DiscoveryStatus status) noexcept {
    switch (status) {
    case device::DiscoveryStatus::STOPPED:
    case device::DiscoveryStatus::STARTING:
    case device::DiscoveryStatus::SEARCHING:
        return std::nullopt;
    case device::DiscoveryStatus::PERMISSION_DENIED:
        return DiscoveryNotice{"Yakındaki cihazları bulmak için yerel ağ izni gerekli.", "Yerel ağ izni"};
    case device::DiscoveryStatus::NETWORK_UNAVAILABLE:
        return DiscoveryNotice{"Yerel ağ bulunamadı. Wi-Fi veya kablolu ağ bağlantını kontrol et.", std::nullopt};
    case device::DiscoveryStatus::FAILED:
        return DiscoveryNotice{"Cihaz keşfi başlatılamadı.", std::nullopt};
    }
    // Reached only by a value outside the enumerators. Without a default case, compilers can warn
    // when a new status is not handled.
    return std::nullopt;
}

} // namespace tandrel::ui
