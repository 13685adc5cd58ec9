#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The values that the DNS-SD layer hands to its callers. Codes keep the meaning that callers
// test: a browser state of 1 is ready, a path status of 1 is satisfied, -65570 in the DNS
// domain is the policy-denied error.
namespace tandrel::platform {

// The DNS-SD policy-denied error: the only code that the discovery layer reads as a refused
// permission. On Linux it comes only from the daemon's access-denied errors.
inline constexpr std::int32_t kDnsSdPolicyDenied = -65570;

enum class DnsSdErrorDomain {
    POSIX = 1,
    DNS = 2,
};

struct DnsSdError {
    DnsSdErrorDomain domain;
    std::int32_t code;

    bool operator==(const DnsSdError&) const = default;
};

enum class BrowserState {
    INVALID = 0,
    READY = 1,
    FAILED = 2,
    CANCELLED = 3,
    WAITING = 4,
};

enum class PathStatus {
    INVALID = 0,
    SATISFIED = 1,
    UNSATISFIED = 2,
};

// A TXT record as key and value pairs, in wire order.
using TxtRecord = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;

// One interface and IP protocol (in the daemon's numbering) on which an instance was seen.
struct ServiceLocation {
    int interfaceIndex = 0;
    int protocol = 0;

    bool operator==(const ServiceLocation&) const = default;
};

// One DNS-SD service instance as the browser reports it: its name, type and domain, and the
// interfaces and protocols on which it is currently seen, in the order they were first seen.
struct ServiceInstance {
    std::string name;
    std::string type;
    std::string domain;
    std::vector<ServiceLocation> locations;

    bool operator==(const ServiceInstance&) const = default;
};

// One socket address of a resolved instance: the bytes of a sockaddr of the platform's layout.
using SocketAddressBytes = std::vector<std::uint8_t>;

// What a resolution yields: the TXT record (none when the instance has none), the port and
// every socket address, in the order the platform lists them.
struct ResolvedService {
    std::optional<TxtRecord> txt;
    int port = 0;
    std::vector<SocketAddressBytes> addresses;
};

} // namespace tandrel::platform
