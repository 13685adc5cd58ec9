#pragma once

#include "device/DiscoveryStatus.h"

#include <QtCore/qobjectdefs.h>
#include <QtQml/qqmlregistration.h>

// Discovery's status as QML names it (DiscoveryStatus.PERMISSION_DENIED); the same ordinals as
// the core's, which knows nothing of QML.
namespace tandrel::ui::discoverystatus {
Q_NAMESPACE
QML_NAMED_ELEMENT(DiscoveryStatus)

enum class DiscoveryStatus {
    STOPPED = static_cast<int>(device::DiscoveryStatus::STOPPED),
    STARTING = static_cast<int>(device::DiscoveryStatus::STARTING),
    SEARCHING = static_cast<int>(device::DiscoveryStatus::SEARCHING),
    PERMISSION_DENIED = static_cast<int>(device::DiscoveryStatus::PERMISSION_DENIED),
    NETWORK_UNAVAILABLE = static_cast<int>(device::DiscoveryStatus::NETWORK_UNAVAILABLE),
    FAILED = static_cast<int>(device::DiscoveryStatus::FAILED),
};
Q_ENUM_NS(DiscoveryStatus)

} // namespace tandrel::ui::discoverystatus
