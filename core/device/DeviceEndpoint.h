#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace tandrel::device {

// One TCP address of a device. The host is an IPv4 address, an IPv6 address without brackets
// (possibly with a "%" zone) or a DNS name, compared as exact text; its full syntax is checked only
// where a typed address becomes a connection target.
class DeviceEndpoint {
public:
    DeviceEndpoint(std::string host, std::int32_t port);

    const std::string& host() const noexcept { return host_; }
    std::int32_t port() const noexcept { return port_; }

    DeviceEndpoint withHost(std::string host) const { return {std::move(host), port_}; }
    DeviceEndpoint withPort(std::int32_t port) const { return {host_, port}; }

    bool operator==(const DeviceEndpoint& other) const = default;
    std::size_t hash() const noexcept;
    std::string toString() const;

private:
    std::string host_;
    std::int32_t port_;
};

// A TCP port number: 1 to 65535.
bool validPort(std::int64_t port) noexcept;

std::ostream& operator<<(std::ostream& out, const DeviceEndpoint& endpoint);

} // namespace tandrel::device

template <> struct std::hash<tandrel::device::DeviceEndpoint> {
    std::size_t operator()(const tandrel::device::DeviceEndpoint& endpoint) const noexcept { return endpoint.hash(); }
};
