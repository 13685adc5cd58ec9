/*
 * Holds the basic rules for a host and port pair: the constructor refuses a host that is blank or
 * contains a NUL or white space, and a port out of range.
 */
#include "device/DeviceEndpoint.h"

#include "runtime/Failure.h"
#include "runtime/Hashing.h"
#include "runtime/Text.h"

namespace tandrel::device {

namespace {

bool validHost(std::string_view host) {
    if (runtime::isBlank(host)) {
        return false;
    }
    // Looks at code points instead of bytes, so white space outside ASCII is found too.
    for (char32_t c : runtime::decodeUtf8(host)) {
        if (c == 0 || runtime::isWhiteSpace(c)) {
            return false;
        }
    }
    return true;
}

} // namespace

// Takes 64 bits so that a number can be checked before it is narrowed: 4294967376 cut to 32 bits
// would pass as port 80.
bool validPort(std::int64_t port) noexcept {
    return port >= 1 && port <= 65535;
}

DeviceEndpoint::DeviceEndpoint(std::string host, std::int32_t port) : host_(std::move(host)), port_(port) {
    if (!validHost(host_)) {
        throw runtime::ArgumentError("invalid device host");
    }
    if (!validPort(port_)) {
        throw runtime::ArgumentError("invalid device port");
    }
}

std::size_t DeviceEndpoint::hash() const noexcept {
    std::size_t seed = 0;
    seed = runtime::hashCombine(seed, host_);
    seed = runtime::hashCombine(seed, port_);
    return seed;
}

std::string DeviceEndpoint::toString() const {
    return "DeviceEndpoint(host=" + host_ + ", port=" + std::to_string(port_) + ")";
}

std::ostream& operator<<(std::ostream& out, const DeviceEndpoint& endpoint) {
    return out << endpoint.toString();
}

} // namespace tandrel::device
