#include "platform/dnssd/NumericHost.h"

#include <algorithm>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>

namespace tandrel::platform {
namespace {

// Room for any numeric host, a zone name included.
constexpr std::size_t kHostTextBytes = 1'025;

} // namespace

std::optional<std::string> numericHost(std::span<const std::uint8_t> address) {
    if (address.size() < sizeof(sockaddr)) {
        return std::nullopt;
    }
    sockaddr_storage storage{};
    const std::size_t length = std::min(address.size(), sizeof storage);
    std::memcpy(&storage, address.data(), length);
    if (storage.ss_family != AF_INET && storage.ss_family != AF_INET6) {
        return std::nullopt;
    }
    char host[kHostTextBytes] = {};
    // NI_NUMERICHOST only: no reverse lookup, and no service text is asked for.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&storage), static_cast<socklen_t>(length), host, sizeof host,
                      nullptr, 0, NI_NUMERICHOST) != 0) {
        return std::nullopt;
    }
    return std::string(host);
}

} // namespace tandrel::platform
