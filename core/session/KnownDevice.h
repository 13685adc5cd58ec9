#pragma once

#include "device/DeviceIdentity.h"
#include "runtime/Failure.h"

#include <functional>
#include <string_view>

namespace tandrel::session {

// Asked by the device that opens a first connection once the other device has proven its key in
// the handshake, before this device has sent its own: whether this device already trusts that
// key. A yes ends the connection there, so the other device never learns who called and shows
// no code; the caller opens a trusted session instead, which only a device that trusts this one
// in turn accepts.
using KnownKey = std::function<bool(const device::DeviceIdentity& remote)>;

// A first connection ended because it reached a device this one already trusts.
class KnownDeviceReached : public runtime::Failure {
public:
    explicit KnownDeviceReached(const device::DeviceIdentity& identity)
        : runtime::Failure("first connection reached a trusted device"), identity_(identity) {}
    std::string_view typeName() const noexcept override { return "KnownDeviceReached"; }

    const device::DeviceIdentity& identity() const noexcept { return identity_; }

private:
    device::DeviceIdentity identity_;
};

} // namespace tandrel::session
